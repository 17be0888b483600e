// Serial ports for the module commands of brix: which line a module address is reached on,
// opened for the length of one command.
#pragma once

#include <string>

#include "BrixSDK_CE.h"

struct PortOptions {
  std::string port;  // "COMn" or a configuration string; "" for the SX line of the controller
  bool checksum = false;
  int timeoutMs = 0;  // receive time-out; 0 keeps the library's
};

class ModulePort {
 public:
  // Opens the given port, or the internal SX line when none is given; throws CommandFailure.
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
// Adds --port, --checksum and --timeout to a subcommand.
void moduleport_AddOptions(CLI::App& command, PortOptions& options);
