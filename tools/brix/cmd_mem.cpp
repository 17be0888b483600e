// brix mem: the SRAM and the EEPROM: sizes, reading a range as a hex dump or into a file,
// writing from hex text or a file. EEPROM transfers show a progress bar on stderr.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "BrixSDK_CE.h"
#include "arguments.h"
#include "commands.h"

namespace {

constexpr uint32_t kSram = 0;
constexpr uint32_t kEeprom = 1;
// EEPROM transfers go in chunks, so that the progress bar moves; the SRAM goes in one block.
constexpr uint32_t kEepromChunk = 256;
constexpr int kDumpWidth = 16;

struct MemArgs {
  std::string memory;
  std::string address = "0";
  std::string length;
  std::string output;
  std::string hex;
  std::string input;
  bool quiet = false;
};

uint32_t memoryType(const std::string& name) {
  if (name == "sram") return kSram;
  if (name == "eeprom") return kEeprom;
  throw CommandFailure("memory must be sram or eeprom, not '" + name + "'");
}

// Fails as the library would for a range outside the memory. Checked before anything is
// allocated or moved: no buffer for a huge length, no EEPROM chunk of a bad range.
void requireRange(uint32_t type, uint32_t address, uint32_t length) {
  const uint32_t size = kor_GetMemorySize(type);
  if (address <= size && length <= size - address) return;
  kor_SetLastError(type == kSram ? KOR_ERR_SRAM_ADDRESS : KOR_ERR_EEPROM_ADDRESS);
  output_FailWithLastError("transfer failed");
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

std::string hexDump(uint32_t address, const std::vector<uint8_t>& bytes) {
  std::ostringstream text;
  for (size_t row = 0; row < bytes.size(); row += kDumpWidth) {
    text << output_Hex(static_cast<uint32_t>(address + row), 5) << " ";
    std::string ascii;
    for (size_t i = row; i < row + kDumpWidth; ++i) {
      if (i < bytes.size()) {
        text << " " << output_Hex(bytes[i], 2);
        ascii += std::isprint(bytes[i]) != 0 ? static_cast<char>(bytes[i]) : '.';
      } else {
        text << "   ";
      }
    }
    text << "  " << ascii << "\n";
  }
  return text.str();
}

std::string hexText(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (uint8_t byte : bytes) text += output_Hex(byte, 2);
  return text;
}

void addSize(CLI::App& mem, const Options& options) {
  mem.add_subcommand("size", "Show the sizes of the SRAM and the EEPROM")->callback([&options] {
    const uint32_t sram = kor_GetMemorySize(kSram);
    const uint32_t eeprom = kor_GetMemorySize(kEeprom);
    output_Print(
        options, {{"sram", sram}, {"eeprom", eeprom}},
        "sram   " + std::to_string(sram) + " bytes\neeprom " + std::to_string(eeprom) + " bytes\n");
  });
}

void addRead(CLI::App& mem, const Options& options) {
  auto args = std::make_shared<MemArgs>();
  auto* read = mem.add_subcommand("read", "Read a range as a hex dump, or into a file");
  read->add_option("memory", args->memory, "sram or eeprom")->required();
  read->add_option("address", args->address, "First byte (decimal or 0x hex)");
  read->add_option("length", args->length, "Bytes to read (default: to the end)");
  read->add_option("-o,--output", args->output, "Write the bytes to this file");
  read->add_flag("-q,--quiet", args->quiet, "No progress bar");
  read->callback([&options, args] {
    const uint32_t type = memoryType(args->memory);
    const uint32_t address = arguments_Number(args->address, "address");
    const uint32_t size = kor_GetMemorySize(type);
    const uint32_t length = args->length.empty() ? (address <= size ? size - address : 0)
                                                 : arguments_Number(args->length, "length");
    requireRange(type, address, length);
    std::vector<uint8_t> bytes(length);
    transfer(type, address, length, !args->quiet && !options.json,
             [&](uint32_t at, uint32_t offset, uint32_t part) {
               return kor_ReadMemory(at, bytes.data() + offset, part, type);
             });
    if (!args->output.empty()) {
      std::ofstream file(args->output, std::ios::binary);
      file.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      if (!file) throw CommandFailure(args->output + ": cannot be written");
    }
    output_Print(options,
                 {{"memory", args->memory},
                  {"address", address},
                  {"length", length},
                  {"data", hexText(bytes)}},
                 args->output.empty()
                     ? hexDump(address, bytes)
                     : std::to_string(length) + " bytes written to " + args->output + "\n");
  });
}

void addWrite(CLI::App& mem, const Options& options) {
  auto args = std::make_shared<MemArgs>();
  auto* write = mem.add_subcommand("write", "Write hex text or a file's bytes into a memory");
  write->add_option("memory", args->memory, "sram or eeprom")->required();
  write->add_option("address", args->address, "First byte (decimal or 0x hex)")->required();
  auto* hex = write->add_option("-x,--hex", args->hex, "Bytes as hex, e.g. \"DE AD BE EF\"");
  auto* file = write->add_option("-i,--input", args->input, "Write the bytes of this file");
  hex->excludes(file);
  write->add_flag("-q,--quiet", args->quiet, "No progress bar");
  write->callback([&options, args] {
    const uint32_t type = memoryType(args->memory);
    const uint32_t address = arguments_Number(args->address, "address");
    std::vector<uint8_t> bytes;
    if (!args->input.empty()) {
      std::ifstream in(args->input, std::ios::binary);
      if (!in) throw CommandFailure(args->input + ": cannot be read");
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else if (!args->hex.empty()) {
      bytes = arguments_HexBytes(args->hex);
    } else {
      throw CommandFailure("give the data with --hex or --input");
    }
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    requireRange(type, address, length);
    transfer(type, address, length, !args->quiet && !options.json,
             [&](uint32_t at, uint32_t offset, uint32_t part) {
               return kor_WriteMemory(at, bytes.data() + offset, part, type);
             });
    output_Print(options, {{"memory", args->memory}, {"address", address}, {"length", length}},
                 std::to_string(length) + " bytes written at 0x" + output_Hex(address, 5) + "\n");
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
