// brix mem: the SRAM and the EEPROM: sizes, reading a range as a hex dump or into a file,
// writing from hex text or a file ("-" is stdin or stdout). EEPROM transfers show a progress
// bar on stderr. A write is reported as done only where it lasts: on the virtual controller a
// memory without a file is refused unless --volatile, and a file is saved before the report.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "BrixSDK_CE.h"
#include "arguments.h"
#include "commands.h"
#include "file_io.h"
#include "hex_dump.h"
#include "memory_arguments.h"
#include "sim_facts.h"

namespace {

// EEPROM transfers go in chunks, so that the progress bar moves; the SRAM goes in one block.
constexpr uint32_t kEepromChunk = 256;
constexpr int kOffsetDigits = 5;

struct MemArgs : MemoryArgs {
  std::string output;
  std::string hex;
  std::string input;
  bool quiet = false;
  bool keepVolatile = false;
};

// Fails as the library would for a range outside the memory. Checked before anything is
// allocated or moved: no buffer for a huge length, no EEPROM chunk of a bad range.
void requireRange(uint32_t type, uint32_t size, uint32_t address, uint64_t length) {
  if (memoryargs_Fits(size, address, length)) return;
  kor_SetLastError(type == kSram ? KOR_ERR_SRAM_ADDRESS : KOR_ERR_EEPROM_ADDRESS);
  output_FailWithLastError("transfer failed", output_Count(length, "byte") + " at " +
                                                  output_Address(address, kOffsetDigits) +
                                                  " do not fit " + output_Count(size, "byte"));
}

// Runs the transfer of a checked range in one call (SRAM) or in chunks with progress (EEPROM).
template <typename Transfer>
void transfer(uint32_t type, uint32_t address, uint32_t length, bool progress, Transfer call) {
  if (type == kSram) {
    if (call(address, 0, length) == 0) output_FailWithLastError("transfer failed");
    return;
  }
  for (uint32_t done = 0; done < length;) {
    const uint32_t part = std::min(kEepromChunk, length - done);
    if (call(address + done, done, part) == 0) output_FailWithLastError("transfer failed");
    done += part;
    if (progress) output_Progress(done, length);
  }
}

void addSize(CLI::App& mem, const Options& options) {
  mem.add_subcommand("size", "Show the sizes of the SRAM and the EEPROM")->callback([&options] {
    const uint32_t sram = kor_GetMemorySize(kSram);
    const uint32_t eeprom = kor_GetMemorySize(kEeprom);
    output_Print(
        options, {{"sram", sram}, {"eeprom", eeprom}},
        "sram   " + output_Count(sram, "byte") + "\neeprom " + output_Count(eeprom, "byte") + "\n");
  });
}

void addRead(CLI::App& mem, const Options& options) {
  auto args = std::make_shared<MemArgs>();
  auto* read = mem.add_subcommand("read", "Read a range as a hex dump, or into a file");
  memoryargs_AddRange(*read, *args, "Bytes to read (default: to the end)");
  read->add_option("-o,--output", args->output, "Write the bytes to this file (-: stdout)");
  read->add_flag("-q,--quiet", args->quiet, "No progress bar");
  read->callback([&options, args] {
    if (args->output == "-" && options.json) {
      throw UsageError("-o - and --json would both write to stdout");
    }
    const uint32_t type = memoryargs_Type(args->memory);
    const MemoryRange range = memoryargs_Range(type, *args);
    const uint32_t address = range.address;
    const uint32_t length = range.length;
    requireRange(type, range.size, address, length);
    std::vector<uint8_t> bytes(length);
    transfer(type, address, length, !args->quiet && !options.json,
             [&](uint32_t at, uint32_t offset, uint32_t part) {
               return kor_ReadMemory(at, bytes.data() + offset, part, type);
             });
    if (args->output.empty()) {
      hexdump_Print(options, args->memory, address, bytes, !args->all);
      return;
    }
    fileio_Write(args->output, bytes);
    const std::string done = output_Count(length, "byte") + " written to " +
                             (args->output == "-" ? "stdout" : args->output) + "\n";
    if (args->output == "-") {
      if (!args->quiet) std::cerr << done;
      return;
    }
    output_Print(options,
                 {{"memory", args->memory},
                  {"address", address},
                  {"length", length},
                  {"output", args->output}},
                 done);
  });
}

// Refuses a write that would not last, unless asked; true when the contents persist. A served
// controller keeps a memory without a file for as long as it is served, beyond this run of brix.
bool checkPersistence(uint32_t type, const MemArgs& args, std::string* file) {
  if (facts_MemoryPersists(type, file)) return true;
  if (args.keepVolatile || !facts_ServedName().empty()) return false;
  throw CommandFailure("the virtual controller keeps the " + args.memory +
                       " in memory only (its description names no file), so the data would "
                       "be lost when brix exits; name a file in the description's [" +
                       args.memory + "] table, or give --volatile to write anyway");
}

std::string volatileNote() {
  const std::string served = facts_ServedName();
  if (served.empty()) return " (kept in memory only: lost when brix exits)";
  return " (kept in memory only: lost when the served controller " + served + " ends)";
}

void addWrite(CLI::App& mem, const Options& options) {
  auto args = std::make_shared<MemArgs>();
  auto* write = mem.add_subcommand("write", "Write hex text or a file's bytes into a memory");
  memoryargs_AddMemory(*write, *args);
  write->add_option("address", args->address, "First byte (decimal or 0x hex)")->required();
  auto* hex = write->add_option("-x,--hex", args->hex, "Bytes as hex, e.g. \"DE AD BE EF\"");
  auto* file =
      write->add_option("-i,--input", args->input, "Write the bytes of this file (-: stdin)");
  hex->excludes(file);
  write->add_flag("--volatile", args->keepVolatile,
                  "Write a virtual memory that has no file (lost when brix exits)");
  write->add_flag("-q,--quiet", args->quiet, "No progress bar");
  write->callback([&options, args] {
    const uint32_t type = memoryargs_Type(args->memory);
    const uint32_t address = arguments_Number(args->address, "address");
    std::string keptIn;
    const bool persists = checkPersistence(type, *args, &keptIn);
    const uint32_t size = kor_GetMemorySize(type);
    const uint64_t room = address <= size ? size - address : 0;
    std::vector<uint8_t> bytes;
    if (!args->input.empty()) {
      bytes = fileio_Read(args->input, room);
    } else if (!args->hex.empty()) {
      bytes = arguments_HexBytes(args->hex);
    } else {
      throw UsageError("give the data with --hex or --input");
    }
    requireRange(type, size, address, bytes.size());
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    transfer(type, address, length, !args->quiet && !options.json,
             [&](uint32_t at, uint32_t offset, uint32_t part) {
               return kor_WriteMemory(at, bytes.data() + offset, part, type);
             });
    if (!keptIn.empty() && !facts_SaveMemories()) {
      throw CommandFailure("written, but saving " + keptIn + " failed");
    }
    const std::string where =
        persists ? (keptIn.empty() ? "" : " (saved in " + keptIn + ")") : volatileNote();
    output_Print(options,
                 {{"memory", args->memory},
                  {"address", address},
                  {"length", length},
                  {"persistent", persists},
                  {"file", keptIn.empty() ? nlohmann::json(nullptr) : nlohmann::json(keptIn)}},
                 output_Count(length, "byte") + " written at " +
                     output_Address(address, kOffsetDigits) + where + "\n");
  });
}

}  // namespace

void commands_AddMemory(CLI::App& app, const Options& options) {
  auto* mem = app.add_subcommand("mem", "Read and write the SRAM and the EEPROM");
  mem->require_subcommand(1);
  addSize(*mem, options);
  addRead(*mem, options);
  addWrite(*mem, options);
}
