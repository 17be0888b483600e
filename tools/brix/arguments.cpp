#include "arguments.h"

#include <cctype>

#include "output.h"

uint32_t arguments_Number(const std::string& text, const char* what) {
  try {
    size_t used = 0;
    const unsigned long value = std::stoul(text, &used, 0);
    if (used == text.size() && value <= 0xFFFFFFFFul) return static_cast<uint32_t>(value);
  } catch (const std::exception&) {
  }
  throw CommandFailure(std::string(what) + " '" + text +
                       "' is not a 32-bit number (decimal or 0x hex)");
}

float arguments_Float(const std::string& text) {
  try {
    size_t used = 0;
    const float value = std::stof(text, &used);
    if (used == text.size()) return value;
  } catch (const std::exception&) {
  }
  throw CommandFailure("'" + text + "' is not a number");
}

std::vector<uint8_t> arguments_HexBytes(const std::string& text) {
  std::string digits;
  for (char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c)) != 0) {
      digits += c;
    } else if (std::isspace(static_cast<unsigned char>(c)) == 0 && c != ':' && c != '-') {
      throw CommandFailure(std::string("'") + c + "' is not a hexadecimal digit");
    }
  }
  if (digits.size() % 2 != 0) throw CommandFailure("hex data needs two digits per byte");
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < digits.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}
