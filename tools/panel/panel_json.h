// The panel's JSON as text. Strings the panel shows come from outside (a path, a controller's
// name, an error naming either): bytes that are no UTF-8 become U+FFFD instead of an exception
// that would fail the request or end the process.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

inline std::string panel_JsonText(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
