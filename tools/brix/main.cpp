// brix: look at and drive a controller (by default the built-in virtual controller) from a
// terminal or a script.
#include <iostream>

#include "BrixSim.h"
#include "commands.h"

int main(int argc, char** argv) {
  CLI::App app{"brix: scan slots, read and write I/O, inspect the controller"};
  app.require_subcommand(1);
  app.fallthrough();
  Options options;
  app.add_flag("--json", options.json, "Print results as JSON");
  commands_AddInfo(app, options);
  commands_AddScan(app, options);
  commands_AddDigitalIo(app, options);
  commands_AddSim(app, options);
  commands_AddIo(app, options);
  commands_AddSend(app, options);
  commands_AddMemory(app, options);
  commands_AddInterrupts(app, options);
  commands_AddWatchdog(app, options);
  commands_AddUart(app, options);
  // A refused description leaves no controller to work on; only descriptions can be looked at.
  app.parse_complete_callback([&app] {
    const std::string refused = brixsim_DescriptionError();
    if (!refused.empty() && !app.got_subcommand("sim")) {
      throw CommandFailure("controller description refused: " + refused);
    }
  });
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return app.exit(error);
  } catch (const CommandFailure& failure) {
    std::cerr << "brix: " << failure.what() << "\n";
    return 1;
  }
  return 0;
}
