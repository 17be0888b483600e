// Reading the values people type on brix's command line; each throws CommandFailure with a
// message that names the bad text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A 32-bit unsigned value in decimal or 0x hexadecimal; what names it in the message.
uint32_t arguments_Number(const std::string& text, const char* what = "value");
// A decimal floating-point number.
float arguments_Float(const std::string& text);
// Bytes as pairs of hexadecimal digits, "DE AD be ef", "de:ad" or "dead-beef".
std::vector<uint8_t> arguments_HexBytes(const std::string& text);
