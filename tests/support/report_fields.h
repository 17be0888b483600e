// Reading the one-line "key=value key=value" reports that the tests' probe processes print.
#pragma once

#include <string>

// The value of name in line ("" when it has none).
inline std::string reportfields_Value(const std::string& line, const std::string& name) {
  const size_t at = line.find(name + "=");
  if (at == std::string::npos) return "";
  const size_t from = at + name.size() + 1;
  return line.substr(from, line.find_first_of(" \n", from) - from);
}
