/*
 * Opens the serial line that leads to a module, and turns module addresses and failed exchanges
 * into words for the user. An address is either a slot, reached over the SX line by default, or a
 * remote module, which needs an explicit port. ModulePort owns the open handle for its lifetime.
 * The address functions translate between the user's number and the COM and module pair that the
 * simulator facts are keyed by, and moduleport_FailureContext uses that pair to find the likeliest
 * cause of a failure.
 */
#include "module_port.h"

#include <CLI/CLI.hpp>
#include <sstream>
#include <vector>

#include "arguments.h"
#include "catalog_facts.h"
#include "com_device.h"
#include "output.h"
#include "sim_facts.h"

namespace {
constexpr uint32_t kReceiveTimeoutOnly = 1;
constexpr int kMaxTimeoutMs = 60000;

constexpr uint32_t kDefaultBaud = 115200;

// The fields of a configuration string as uart_Open reads them: a run of commas is one
// separator, and commas at either end count for nothing.
std::vector<std::string> fieldsOf(const std::string& config) {
  std::vector<std::string> fields;
  std::istringstream pieces(config);
  for (std::string piece; std::getline(pieces, piece, ',');) {
    // Dropping empty pieces is what merges separators: ",COM8,,9600" splits into "", "COM8", ""
    // and "9600", and leaves "COM8" and "9600".
    if (!piece.empty()) fields.push_back(piece);
  }
  return fields;
}

std::string lineName(const PortOptions& options) {
  if (options.port.empty()) return "the SX line";
  const std::vector<std::string> fields = fieldsOf(options.port);
  // A port made only of commas has no fields and is shown as typed.
  return fields.empty() ? options.port : fields[0];
}

// The baud rate of a configuration string "COMn,BAUD,...", or the default uart_Open fills in.
uint32_t baudOf(const std::string& config) {
  const std::vector<std::string> fields = fieldsOf(config);
  // "COM8" has no second field, and in "COM8,fast" std::stoul throws on it; both give 115200.
  if (fields.size() < 2) return kDefaultBaud;
  try {
    return static_cast<uint32_t>(std::stoul(fields[1]));
  } catch (const std::exception&) {
    return kDefaultBaud;
  }
}

// What differs between the port and the line settings the module understands ("" if nothing).
std::string settingsMismatch(int com, int module, const PortOptions& options) {
  uint32_t baud = 0;
  bool checksum = false;
  if (!facts_SerialLine(com, module, &baud, &checksum)) return "";
  // An empty port, meaning the SX line, compares as 115200, which matches the constructor opening
  // that line as "COMn" with no baud field.
  if (baud == baudOf(options.port) && checksum == options.checksum) return "";
  return "the module understands only " + std::to_string(baud) + " baud " +
         (checksum ? "with checksums (--checksum)" : "without checksums") + "; the port has " +
         std::to_string(baudOf(options.port)) + " baud " +
         (options.checksum ? "with checksums" : "without checksums");
}
}  // namespace

// Throws when no port can be determined, before anything is opened, so the destructor has no
// handle to close in that case.
ModulePort::ModulePort(const PortOptions& options) {
  std::string config = options.port;
  if (config.empty()) {
    if (facts_SxCom() == 0) {
      throw UsageError(
          "give the internal serial line with --port: without a virtual controller "
          "brix does not know which COM port reaches the SX modules");
    }
    config = "COM" + std::to_string(facts_SxCom());
  }
  handle_ = uart_Open(config.c_str());
  if (handle_ == KOR_INVALID_HANDLE) {
    // The calls below use handle_ without another test, so they rely on this one not returning.
    output_FailWithLastError("cannot open " + config, comdevice_Explain(config));
  }
  uart_EnableCheckSum(handle_, options.checksum ? 1 : 0);
  // A timeoutMs of 0 means the option was not given, and the library keeps its own time-out.
  if (options.timeoutMs > 0) {
    uart_SetTimeOut(handle_, static_cast<uint32_t>(options.timeoutMs), kReceiveTimeoutOnly);
  }
}

ModulePort::~ModulePort() {
  uart_Close(handle_);
}

void moduleport_AddOptions(CLI::App& command, PortOptions& options) {
  command.add_option("-p,--port", options.port,
                     "Serial port: COMn or a configuration string (default: the SX line)");
  command.add_flag("-k,--checksum", options.checksum, "Commands and replies carry checksums");
  command
      .add_option("-t,--timeout", options.timeoutMs,
                  "Receive time-out in milliseconds (default: the library's 200)")
      ->transform(kNumberRule)
      ->check(CLI::Range(1, kMaxTimeoutMs));
}

// Accepts two separate ranges: 7 is the last slot, 8 to 4095 belong to neither, and 4351 is remote
// module 255, the last one.
void moduleport_CheckAddress(int address, const PortOptions& options) {
  const bool slot = address >= 0 && address < KOR_SLOT_COUNT;
  const bool remote =
      moduleport_IsRemote(address) && moduleport_Remote(address) < KOR_REMOTE_MODULE_COUNT;
  if (!slot && !remote) {
    throw UsageError("address " + std::to_string(address) +
                     " is out of range: a slot 0..7, or 4096 + n (4096..4351) for remote "
                     "module n");
  }
  // Checked after the range, so a bad address is reported as such even when the port is missing
  // too.
  if (remote && options.port.empty()) {
    throw UsageError("address " + std::to_string(address) + " is remote module " +
                     output_Address(static_cast<uint32_t>(moduleport_Remote(address))) +
                     " on an external line: give --port COMn");
  }
}

std::string moduleport_Target(int address, const PortOptions& options) {
  if (!moduleport_IsRemote(address)) return "slot " + std::to_string(address);
  return "remote module " + output_Address(static_cast<uint32_t>(moduleport_Remote(address))) +
         " on " + lineName(options);
}

// COM 0 stands for the SX line here. Address 4099 with port "COM8,9600" gives COM 8 and module 3,
// while slot 3 gives COM 0 and module 3 whatever the port.
void moduleport_SerialModule(int address, const PortOptions& options, int* com, int* module) {
  *com = moduleport_IsRemote(address) ? comdevice_Number(options.port) : 0;
  *module = moduleport_IsRemote(address) ? moduleport_Remote(address) : address;
}

// Tries the causes from the most specific to the most general: empty slot, no such module,
// differing line settings, and finally a plain missing reply. Returns "" for codes that do not
// come from a failed exchange, and when it has nothing to add.
std::string moduleport_FailureContext(int address, const PortOptions& options, uint32_t code) {
  const bool exchangeFailed = code == 0 || code == KOR_ERR_UART_CHECKSUM ||
                              code == KOR_ERR_UART_READ_TIMEOUT || code == KOR_ERR_UART_RESPONSE;
  if (!exchangeFailed) return "";
  int com = 0;
  int module = 0;
  moduleport_SerialModule(address, options, &com, &module);
  // Without a COM number a remote module would be looked up as if it sat on the SX line.
  if (moduleport_IsRemote(address) && com == 0) return "";
  if (!moduleport_IsRemote(address) && kor_ModuleExists(0, address) != 1) {
    return "slot " + std::to_string(address) + " is empty";
  }
  if (moduleport_IsRemote(address) || facts_HoldsSxModule(address)) {
    if (!facts_SerialModuleExists(com, module)) {
      return "the virtual controller has no module at " + moduleport_Target(address, options);
    }
    // Asked only once the module is known to exist, since its settings explain nothing otherwise.
    const std::string mismatch = settingsMismatch(com, module, options);
    if (!mismatch.empty()) return mismatch;
    const int timeout = options.timeoutMs > 0 ? options.timeoutMs : kLibraryTimeoutMs;
    return "no accepted reply from " + moduleport_Target(address, options) + " within " +
           std::to_string(timeout) +
           " ms: check the address, the baud rate, --checksum and the command's channels";
  }
  return "";
}
