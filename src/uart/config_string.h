// The configuration string of the open functions: "name,baud,parity,databits,stopbits".
// Parsing is a pure function, so its rules are testable without a port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/serial_device.h"

// Length limits; longer input is refused (the open fails), never cut, so that a string can
// only ever open the device and settings it spells out in full.
constexpr size_t kConfigMaxLength = 63;
constexpr size_t kConfigFieldMaxLength = 19;
constexpr size_t kConfigRebuiltMaxLength = 31;

constexpr const char* kOpenDefaultConfig = "COM1,115200,N,8,1";
constexpr const char* kOpenExDefaultConfig = "COM1:,115200,N,8,1";

struct PortConfig {
  std::string name = "COM1:";
  std::string baudRate = "115200";
  std::string parity = "N";
  std::string dataBits = "8";
  std::string stopBits = "1";
};

// Splits text (nullptr: defaultText) into the five fields: runs of commas are one separator,
// commas at either end count for nothing, pieces after the fifth are ignored and missing ones
// keep their defaults; the name gets its ":". False when a limit is exceeded.
bool config_Parse(const char* text, const char* defaultText, PortConfig* config);

// The "%s,%s,%s,%s,%s" form of the fields; false when it would exceed kConfigRebuiltMaxLength.
bool config_Rebuild(const PortConfig& config, std::string* text);

// Changes settings field by field as the fields ask: baud rate and data bits from their leading
// decimal digits (after blanks and a sign; 0 without digits), parity by its first letter
// (N, O, E, M, S; anything else keeps it), stop bits by "1", "1.5" or "2" (anything else keeps
// them).
void config_Apply(const PortConfig& config, SerialLineSettings* settings);

// The leading-digits conversion used for numeric fields, modulo 2^32 as a 32-bit register.
uint32_t config_Number(const std::string& field);
