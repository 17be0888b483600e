/*
 * Declares the options that name a memory and a range, and turns the parsed strings into numbers.
 * The options are bound to the fields of a MemoryArgs, which therefore has to outlive the parse.
 * memoryargs_Range leaves bounds unchecked; memoryargs_Fits tests them.
 */
#include "memory_arguments.h"

#include <CLI/CLI.hpp>

#include "BrixSDK_CE.h"
#include "arguments.h"
#include "output.h"

uint32_t memoryargs_Type(const std::string& name) {
  if (name == "sram") return kSram;
  if (name == "eeprom") return kEeprom;
  throw UsageError("memory must be sram or eeprom, not '" + name + "'");
}

void memoryargs_AddMemory(CLI::App& command, MemoryArgs& args) {
  command.add_option("memory", args.memory, "sram or eeprom")
      ->required()
      ->check(CLI::IsMember({"sram", "eeprom"}));
}

void memoryargs_AddRange(CLI::App& command, MemoryArgs& args, const std::string& lengthHelp) {
  memoryargs_AddMemory(command, args);
  command.add_option("address", args.address, "First byte (decimal or 0x hex)");
  command.add_option("length", args.length, lengthHelp);
  command.add_flag("-v,--all-lines", args.all, "Show every dump line (no * for repeated lines)");
}

MemoryRange memoryargs_Range(uint32_t type, const MemoryArgs& args) {
  MemoryRange range;
  range.address = arguments_Number(args.address, "address");
  range.size = kor_GetMemorySize(type);
  if (!args.length.empty()) {
    range.length = arguments_Number(args.length, "length");
  } else if (range.address <= range.size) {
    range.length = range.size - range.address;
  }
  return range;
}

bool memoryargs_Fits(uint32_t size, uint32_t address, uint64_t length) {
  // Subtracting after the first test avoids a sum that could wrap. With size 100, address 96
  // admits 4 bytes but not 5, and address 100 admits just an empty range.
  return address <= size && length <= size - address;
}
