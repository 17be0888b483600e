// The virtual controller's modules as brix sim set and get name them: ADDRESS as brix io takes
// it (a slot 0..7, or 4096 + n for remote module n on the line of --port COMn). A slot holds a
// parallel-bus module or an SX module; an SX module or a remote module is a serial module, which
// BrixSim.h names by com (0 for the SX module of a slot) and address.
#pragma once

#include <initializer_list>
#include <string>

#include "BrixSim.h"

namespace CLI {
class App;
}

struct ModuleArgs {
  int address = 0;
  std::string port;  // "COMn" for a remote module
};

// Adds ADDRESS and -p/--port to a command.
void simmodule_AddAddress(CLI::App& command, ModuleArgs& args);

// What an address holds.
struct SimModule {
  bool parallel = false;       // a parallel-bus module in a slot (no serial state)
  int com = 0;                 // the serial module's line: 0 for an SX module
  int address = 0;             // its slot (SX) or remote address
  std::string target;          // "slot 3", "remote module 0x02 on COM8"
  BrixSimModuleState state{};  // the serial module's state
};

// The module at args: throws UsageError for an address that names no module place (as brix io),
// CommandFailure for an empty slot or a remote address where the controller has no module.
SimModule simmodule_Find(const ModuleArgs& args);
// The same, refusing a parallel-bus module: what needs a serial module.
SimModule simmodule_FindSerial(const ModuleArgs& args, const std::string& what);
// Refuses (CommandFailure) a module of another kind than kinds, naming what needs them.
void simmodule_RequireKind(const SimModule& module, std::initializer_list<int> kinds,
                           const std::string& what);
// Refuses (UsageError) a channel the module lacks: channel must be below count.
void simmodule_RequireChannel(const SimModule& module, int channel, int count,
                              const std::string& what);

// "sx", "remote" or "parallel", as brix sim check names a slot's module.
std::string simmodule_Placement(const SimModule& module);
