// JSON as text for the tools. Strings come from outside (a path, a controller's name, a module's
// reply, an error naming either): bytes that are no UTF-8 become U+FFFD instead of an exception
// that would fail a request or end the process.
#pragma once

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

// indent as nlohmann's dump takes it (-1: on one line).
inline std::string jsondump_Text(const nlohmann::json& value, int indent = -1) {
  return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A float as the JSON number of its shortest text that reads back to the same float (5.123, not
// the 5.123000144958496 of its double); null for what is not finite, which JSON cannot hold (and
// null equals itself, so such a value never reads as a change).
inline nlohmann::json jsondump_Float(float value) {
  if (!std::isfinite(value)) return nullptr;
  char text[32];
  const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
  double shortest = value;
  std::from_chars(text, written.ptr, shortest);
  return shortest;
}
