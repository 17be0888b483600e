/*
 * Turns the ADDRESS and --port of a command into a SimModule and checks it against what the
 * command needs. simmodule_Find fills in the target text and the serial state that the Require
 * functions read, so it has to run first. A parallel-bus module has no serial state, so code that
 * reads state goes through simmodule_FindSerial.
 */
#include "sim_module.h"

#include <CLI/CLI.hpp>
#include <algorithm>

#include "BrixSDK_CE.h"
#include "BrixSim.h"
#include "arguments.h"
#include "com_device.h"
#include "module_port.h"
#include "output.h"

void simmodule_AddAddress(CLI::App& command, ModuleArgs& args) {
  command
      .add_option("address", args.address,
                  "Module: a slot 0..7, or 4096 + n for remote module n (with --port)")
      ->required()
      ->transform(kNumberRule);
  command.add_option("-p,--port", args.port, "The line of a remote module: COMn");
}

SimModule simmodule_Find(const ModuleArgs& args) {
  const PortOptions port{args.port, false, 0};
  moduleport_CheckAddress(args.address, port);
  SimModule module;
  module.target = moduleport_Target(args.address, port);
  moduleport_SerialModule(args.address, port, &module.com, &module.address);
  const bool remote = args.address >= KOR_SLOT_COUNT;
  // On a remote address com 0 cannot stand: it means the SX module of a slot, and the lookup below
  // would ask for another module.
  if (remote && module.com == 0) throw UsageError(comdevice_Explain(args.port));
  if (brixsim_ModuleGetState(module.com, module.address, &module.state) == 1) return module;
  if (remote) throw CommandFailure("the virtual controller has no module at " + module.target);
  // Only slots get here, and only those without a serial module.
  if (kor_ModuleExists(0, args.address) != 1) throw CommandFailure(module.target + " is empty");
  module.parallel = true;
  return module;
}

SimModule simmodule_FindSerial(const ModuleArgs& args, const std::string& what) {
  SimModule module = simmodule_Find(args);
  if (module.parallel) {
    throw CommandFailure(what + " needs an SX or remote module; " + module.target +
                         " holds a parallel-bus module");
  }
  return module;
}

void simmodule_RequireKind(const SimModule& module, std::initializer_list<int> kinds,
                           const std::string& what) {
  if (std::find(kinds.begin(), kinds.end(), module.state.kind) != kinds.end()) return;
  std::string wanted;
  // Two kinds read as "A or B"; the separator is left out while wanted is still empty.
  for (int kind : kinds)
    wanted += std::string(wanted.empty() ? "" : " or ") + brixsim_ModuleKindName(kind);
  throw CommandFailure(what + " needs a module of kind " + wanted + "; " + module.target + " is " +
                       brixsim_ModuleKindName(module.state.kind));
}

void simmodule_RequireChannel(const SimModule& module, int channel, int count,
                              const std::string& what) {
  if (channel >= 0 && channel < count) return;
  // A count of 8 reads "8 (0..7)"; without its own word, 0 would read "0 (0..-1)".
  const std::string range =
      count == 0 ? "none" : std::to_string(count) + " (0.." + std::to_string(count - 1) + ")";
  throw UsageError(what + " " + std::to_string(channel) + " is out of range: " + module.target +
                   " has " + range);
}

std::string simmodule_Placement(const SimModule& module) {
  // Tested first, since com tells SX from remote only for a serial module.
  if (module.parallel) return "parallel";
  return module.com == 0 ? "sx" : "remote";
}
