// An I/O module that answers the ASCII module protocol: digital I/O, analog input, analog
// output or counter. The state is plain data; io_Answer turns one command text (without
// checksum and terminator) into the reply body the module sends, or no reply.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "module_kinds.h"
#include "serial/line_peer.h"

// Faults a test injects into the module's replies (until it clears them).
enum class ModuleFault : uint8_t {
  kNone,
  kSilence,      // no reply at all
  kWrongAck,     // '>' and '!' swapped
  kBadChecksum,  // checksum digits that do not match (checksums on)
  kTruncated,    // half the reply and no terminator
  kOverLong,     // a reply longer than any reply buffer
  kGarbage,      // bytes that are no reply
};

constexpr int kModuleChannels = 32;
constexpr int kModuleCounters = 8;

// Engineering readings outside this span are reported with the out-of-range texts.
constexpr float kAnalogLow = -10.0f;
constexpr float kAnalogHigh = 10.0f;

struct IoModule {
  ModuleKind kind = ModuleKind::kDigital;
  uint8_t address = 0;
  bool decimalChannels = false;  // analog inputs numbered in decimal (SX modules)
  bool checksum = false;         // commands and replies carry checksums
  LineSettings settings;         // the only settings the module understands
  ModuleFault fault = ModuleFault::kNone;
  uint8_t inputCount = 8;       // digital inputs, or analog channels
  uint8_t outputCount = 8;      // digital outputs, or analog output channels
  bool rawFormat = false;       // analog input replies in raw hexadecimal readings
  bool decimalCounter = false;  // counter replies in decimal
  uint32_t outputs = 0;
  uint32_t inputs = 0;
  uint32_t latchedOn = 0;                               // inputs that went on since the last clear
  uint32_t latchedOff = 0;                              // inputs that went off since the last clear
  std::array<uint32_t, kModuleChannels> inputCounts{};  // rising edges per digital input
  std::array<float, kModuleChannels> analog{};          // input readings or output values
  std::array<uint32_t, kModuleCounters> counters{};
  std::array<uint8_t, kModuleCounters> overflow{};
  uint32_t commands = 0;  // commands this module answered or ignored at its address
};

// The reply body for command, or nothing (the command is not for this module).
std::optional<std::string> io_Answer(IoModule& module, std::string_view command);
// Sets the digital inputs, updating latches and input counters as the edges would.
void io_SetInputs(IoModule& module, uint32_t inputs);
// The text of a 16-bit raw reading of an engineering value (over and under range included).
uint16_t io_RawReading(float value);
