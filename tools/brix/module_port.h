// Serial ports for the module commands of brix: which line a module address is reached on,
// opened for the length of one command, and what brix can say when a module does not answer.
#pragma once

#include <string>

#include "BrixSDK_CE.h"

struct PortOptions {
  std::string port;  // "COMn" or a configuration string; "" for the SX line of the controller
  bool checksum = false;
  int timeoutMs = 0;  // receive time-out; 0 keeps the library's
};

constexpr int kLibraryTimeoutMs = 200;

// Module addresses of the unified functions are slots (KOR_SLOT_COUNT), then
// KOR_REMOTE_ADDRESS_BASE + n for remote module n.
constexpr bool moduleport_IsRemote(int address) {
  return address >= KOR_REMOTE_ADDRESS_BASE;
}
// The remote module's own address, for an address that moduleport_IsRemote accepts.
constexpr int moduleport_Remote(int address) {
  return address - KOR_REMOTE_ADDRESS_BASE;
}

class ModulePort {
 public:
  // Opens the given port, or the internal SX line when none is given; throws CommandFailure
  // with the device it tried and why it failed.
  explicit ModulePort(const PortOptions& options);
  ~ModulePort();
  ModulePort(const ModulePort&) = delete;
  ModulePort& operator=(const ModulePort&) = delete;
  KOR_HANDLE handle() const { return handle_; }

 private:
  KOR_HANDLE handle_;
};

namespace CLI {
class App;
}
// Adds -p/--port, -k/--checksum and -t/--timeout to a subcommand.
void moduleport_AddOptions(CLI::App& command, PortOptions& options);

// Refuses an address that names no module place (slots 0..7, 4096..4351), and a remote address
// without --port (the SX line carries no remote modules); throws CommandFailure.
void moduleport_CheckAddress(int address, const PortOptions& options);
// "slot 5", "remote module 0x02 on COM8".
std::string moduleport_Target(int address, const PortOptions& options);
// The COM number of the line an address is reached on (0 for a slot: the SX line), and the
// module address on it, as BrixSim.h names serial modules.
void moduleport_SerialModule(int address, const PortOptions& options, int* com, int* module);
// What brix knows of a call to the module at address that failed with code: that the virtual
// controller has no module there, or what to check when a module stays silent. Only a failed
// exchange (a time-out, a reply error, no code) has such a context; a refusal raised before
// anything was sent (an argument out of range) has none.
std::string moduleport_FailureContext(int address, const PortOptions& options, uint32_t code);
