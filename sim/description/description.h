// The controller description: what the virtual controller is built from. Plain data, read from
// TOML (docs/virtual-controller.md documents every key).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BrixSim.h"
#include "module_models/module_desc.h"

constexpr int kSimSlots = BRIXSIM_SLOTS;

// The slots a slot code (bits 0..2 of port 0x7023) gives, as the backplane reports them; modules
// beyond would never be seen.
int description_SlotCount(uint8_t slotCode);

// Descriptions longer than this are refused unread: a description is a page or two of text, and
// reading one costs memory and time many times its size.
constexpr size_t kMaxDescriptionBytes = 1024 * 1024;

// A file the description names, with the line that names it (0: not from a file's text). Reading
// a description makes relative paths absolute, from the description file's folder.
struct FileSetting {
  std::string path;  // "" : none
  int line = 0;
};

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
  ModuleDesc module;    // the model of an SX module
};

// Faults the EEPROM model can show: no chip on the bus, the data line held low, or a write
// cycle that never ends.
enum class EepromFault { kNone, kAbsent, kDataStuckLow, kStayBusy };

struct EepromDesc {
  FileSetting file;  // contents kept here (none: in memory only, erased at each reset)
  EepromFault fault = EepromFault::kNone;
  uint32_t writeCycleAccesses = 500;  // busy time after each write, in port accesses
};

struct SramDesc {
  bool present = true;  // false: no SRAM, its ports float
  FileSetting file;     // contents kept here (none: in memory only, cleared at each reset)
};

enum class SerialNumberFault { kNone, kAbsent, kShorted };

struct SerialNumberDesc {
  // Identity in the order the chip sends it; the last byte is the CRC of the first seven.
  std::array<uint8_t, 8> rom{0x01, 0xD3, 0xA4, 0xB5, 0xC6, 0xE7, 0xF8, 0xB3};
  SerialNumberFault fault = SerialNumberFault::kNone;
  uint32_t badCrcReads = 0;  // the first n Read ROM answers carry a broken CRC
};

// A text value of the controller's registry, under HKEY_LOCAL_MACHINE.
struct RegistryValueDesc {
  std::string key;
  std::string name;
  std::string text;  // UTF-8
};

struct CpuDesc {
  uint8_t version = 1;  // bits 4..7 of port 0xD800
};

struct TraceDesc {
  FileSetting vcd;  // waveform file of the bit-banged lines
};

// The Super I/O chip; present = false describes a controller without it (its ports float).
struct SuperIoDesc {
  bool present = true;
  uint16_t chipId = 0x8712;            // registers 0x20/0x21
  uint16_t refreshPort = 0x0A00;       // base address of logical device 9 (0: none)
  bool refreshDeviceActivates = true;  // false: device 9 never reports itself active
  uint16_t gpioPort = 0x0800;          // GPIO base of logical device 7 (0: none)
  uint8_t rotarySwitch = 0;            // 0..15, shown on the GPIO data port
};

struct ClockDesc {
  // Whether simulated time also follows the host clock; unset, the controller chooses: a served
  // controller is a live rig and keeps real time, one inside a test steps only when told.
  std::optional<bool> realTime;
};

struct Description {
  BackplaneDesc backplane;
  std::array<SlotDesc, kSimSlots> slots;
  EepromDesc eeprom;
  SramDesc sram;
  SerialNumberDesc serialNumber;
  CpuDesc cpu;
  std::vector<RegistryValueDesc> registry{
      {"TAVREN", "BRIX_CE_OS_VERSION", "6.00.1.0 (virtual controller)"}};
  TraceDesc trace;
  SuperIoDesc superio;
  ClockDesc clock;
  ModuleLinesDesc moduleLines;  // the SX line's COM number, remote modules on serial lines
};

// Description text as read, for another process to build the same controller from.
struct DescriptionText {
  std::string text;
  std::string folder;  // where its relative paths start ("" for the current folder)
  std::string path;    // the file it was read from ("" for built-in text)
};

// Parses description text; on an error returns false with "line N: what is wrong" in error.
// Touches no file: the paths it names are as written.
bool description_Parse(const std::string& text, Description* out, std::string* error);
// Parses description text whose relative paths start from folder ("" : the current folder) and
// checks that the files it names can be used (description_CheckFiles).
bool description_FromText(const std::string& text, const std::string& folder, Description* out,
                          std::string* error);
// Reads a description file (a regular file of at most kMaxDescriptionBytes, read without
// blocking) as description_FromText from the file's folder; errors name the file and the line.
// With source: also the text, its folder and the file's absolute path.
bool description_Load(const std::string& path, Description* out, std::string* error,
                      DescriptionText* source = nullptr);
// The description in force for the controller of the process: the file BRIX_SIM names, or the
// built-in default when it is unset. A refused file gives false with its error, and
// kRefusedDescription in out; the first such error stays for description_RefusalInForce.
// With source: also the text it was built from, for others to build the same from.
bool description_InForce(Description* out, std::string* error, DescriptionText* source = nullptr);
// Why the description in force was refused ("" : it was not, or none has been read).
const char* description_RefusalInForce();

// Checks the files of a description with absolute paths: memory images must be regular files of
// the memory's size that can be read and written (or be missing, in a folder that exists), the
// trace file must be a regular file or missing in a folder that exists, and no two of them may be
// one file. Errors name the line of the key.
bool description_CheckFiles(const Description& description, std::string* error);

// The built-in default controller, as description text.
extern const char kDefaultDescription[];
// What a process gets when its description is refused: a controller without modules, lines or
// chips, so that every call on it fails visibly instead of answering for another controller.
extern const char kRefusedDescription[];
