// The arguments that name a memory and a range of it, shared by brix mem and brix sim get mem.
#pragma once

#include <cstdint>
#include <string>

namespace CLI {
class App;
}

// The library's memory types.
constexpr uint32_t kSram = 0;
constexpr uint32_t kEeprom = 1;

struct MemoryArgs {
  std::string memory;  // "sram" or "eeprom"
  std::string address = "0";
  std::string length;  // "" for the rest of the memory
  bool all = false;    // every dump line, no * for repeated lines
};

// The library's memory type of "sram" or "eeprom"; throws UsageError for another name.
uint32_t memoryargs_Type(const std::string& name);

// Adds the required memory name, sram or eeprom.
void memoryargs_AddMemory(CLI::App& command, MemoryArgs& args);
// Adds the memory name, the first byte, the length (lengthHelp) and -v,--all-lines.
void memoryargs_AddRange(CLI::App& command, MemoryArgs& args, const std::string& lengthHelp);

// A range of a memory as the arguments name it; not checked against the memory's size.
struct MemoryRange {
  uint32_t address = 0;
  uint32_t length = 0;
  uint32_t size = 0;  // of the whole memory
};

// The range the arguments name in the memory of type: from the address, the given length or
// to the end (none when the address lies beyond it); throws UsageError for a bad number.
MemoryRange memoryargs_Range(uint32_t type, const MemoryArgs& args);
// True when length bytes from address lie within a memory of size bytes.
bool memoryargs_Fits(uint32_t size, uint32_t address, uint64_t length);
