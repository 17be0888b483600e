// The controller description: what the virtual controller is built from. Plain data, read from
// TOML (docs/virtual-controller.md documents every key).
#pragma once

#include <array>
#include <cstdint>
#include <string>

constexpr int kSimSlots = 8;

struct BackplaneDesc {
  uint8_t slotCode = 7;     // bits 0..2 of port 0x7023
  uint8_t version = 1;      // port 0x7000
  uint8_t dipSwitch = 0;    // switches on; port 0x7001 reads the complement
  uint8_t batteryPort = 0;  // port 0x700E (bit 1 and 2 clear: batteries good)
};

enum class SlotKind { kEmpty, kParallel, kSerialBus };

struct SlotDesc {
  SlotKind kind = SlotKind::kEmpty;
  uint8_t id = 0xFF;    // identification byte of a parallel-bus module
  uint32_t inputs = 0;  // input bits that are on
};

struct Description {
  BackplaneDesc backplane;
  std::array<SlotDesc, kSimSlots> slots;
};

// Parses description text; on an error returns false with "line N: what is wrong" in error.
bool description_Parse(const std::string& text, Description* out, std::string* error);
// Reads and parses a description file; errors name the file and the line.
bool description_Load(const std::string& path, Description* out, std::string* error);

// The built-in default controller, as description text.
extern const char kDefaultDescription[];
