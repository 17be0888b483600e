// JSON as text for the tools. Strings come from outside (a path, a controller's name, a module's
// reply, an error naming either): bytes that are no UTF-8 become U+FFFD instead of an exception
// that would fail a request or end the process.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

// indent as nlohmann's dump takes it (-1: on one line).
inline std::string jsondump_Text(const nlohmann::json& value, int indent = -1) {
  return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}
