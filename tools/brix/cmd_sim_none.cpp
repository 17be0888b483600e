// brix sim serve, status, set, get and run in a controller build, which has no virtual controller:
// each is there, so that its name is known, and fails with a plain message.
#include "commands.h"
#include "sim_facts.h"

namespace {

void addUnavailable(CLI::App& sim, const std::string& name, const std::string& description) {
  auto* command = sim.add_subcommand(name, description);
  // Whatever follows is this command's, unread: none of it goes up to the parents.
  command->fallthrough(false);
  command->allow_extras();
  command->callback([name] { facts_RequireVirtualController("brix sim " + name); });
}

}  // namespace

void commands_AddSimServe(CLI::App& sim, const Options& /*options*/) {
  addUnavailable(sim, "serve", "Serve a virtual controller to other processes");
}

void commands_AddSimStatus(CLI::App& sim, const Options& /*options*/) {
  addUnavailable(sim, "status", "Show the served virtual controller");
}

void commands_AddSimSet(CLI::App& sim, const Options& /*options*/) {
  addUnavailable(sim, "set", "Set what the outside world feeds the virtual controller");
}

void commands_AddSimGet(CLI::App& sim, const Options& /*options*/) {
  addUnavailable(sim, "get", "Read the state of the virtual controller's models");
}

void commands_AddSimRun(CLI::App& sim, const Options& /*options*/) {
  addUnavailable(sim, "run", "Run a controller program on a virtual controller");
}
