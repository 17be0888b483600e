// brix sim: the virtual controller's description (show the built-in default, check a file).
#include <iostream>
#include <string>

#include "BrixSim.h"
#include "commands.h"

void commands_AddSim(CLI::App& app, const Options& /*options*/) {
  auto* sim = app.add_subcommand("sim", "Show or check virtual controller descriptions");
  sim->require_subcommand(1);
  sim->add_subcommand("default", "Print the built-in default description")->callback([] {
    std::cout << brixsim_DefaultDescription();
  });
  auto* check = sim->add_subcommand("check", "Check a description file");
  auto path = std::make_shared<std::string>();
  check->add_option("file", *path, "Description file (TOML)")->required();
  check->callback([path] {
    if (brixsim_CheckDescription(path->c_str()) == 0) throw CommandFailure(brixsim_LastError());
    std::cout << *path << ": ok\n";
  });
}
