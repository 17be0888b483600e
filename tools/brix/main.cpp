// brix: look at and drive a controller (by default the built-in virtual controller) from a
// terminal or a script.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>

#include "BrixSDK_CE.h"
#include "attach.h"
#include "command_line.h"
#include "commands.h"
#include "run_words.h"
#include "self_docs.h"
#include "sim_facts.h"

namespace {

constexpr const char* kGlobals =
    "Global options (before or after the command):\n"
    "  --json     print results, and errors, as JSON on stdout\n"
    "  --attach NAME\n"
    "             work on the served virtual controller NAME (also BRIX_SIM_ATTACH=NAME)\n"
    "  --help     this help; every command has its own\n"
    "  --version  the tool's and the library's versions\n"
    "Numbers are decimal unless they start with 0x.";

std::string versions() {
  char library[8] = "";
  kor_GetSDKVersion(library);
  return std::string("brix ") + BRIX_TOOL_VERSION + "\nBrixSDK_CE library " + library;
}

bool runsSimCommand(const CLI::App& app, const char* name) {
  return app.got_subcommand("sim") && app.get_subcommand("sim")->got_subcommand(name);
}

// A controller that could not be attached or whose description was refused has nothing to work
// on: only descriptions can be looked at, and brix sim serve judges the controller it serves.
void requireController(const CLI::App& app) {
  if (runsSimCommand(app, "serve")) return;
  const std::string unattached = facts_ServeError();
  if (!unattached.empty()) throw CommandFailure(unattached);
  const std::string refused = facts_DescriptionError();
  if (!refused.empty() && !runsSimCommand(app, "default") && !runsSimCommand(app, "check")) {
    throw CommandFailure("controller description refused: " + refused);
  }
}

// The commands that reach the slots, the memories or the watchdogs through the library's port
// bus; brix scan with --port and the serial commands need only a serial line.
bool usesPortBus(const CLI::App& app) {
  for (const char* name : {"info", "di", "do", "mem", "irq", "wdt"}) {
    if (app.got_subcommand(name)) return true;
  }
  return app.got_subcommand("scan") && app.get_subcommand("scan")->count("--port") == 0;
}

// A block of no bytes needs no port access, so the library fails it only when its port bus
// reaches no hardware (no port rights, or a BRIX_PORTS value it has no backend for).
void requirePortBus(const CLI::App& app) {
  if (!usesPortBus(app) || kor_ReadMemory(0, nullptr, 0, 0) == 1) return;
  const char* ports = std::getenv("BRIX_PORTS");
  if (ports != nullptr && std::strcmp(ports, "x86") != 0) {
    throw CommandFailure(std::string("BRIX_PORTS=") + ports +
                         " selects no port backend of this build");
  }
  throw CommandFailure("no I/O port rights: run as root on the controller, or use `brix sim run`");
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"brix: scan slots, read and write I/O, inspect the controller"};
  app.require_subcommand(1);
  app.fallthrough();
  app.set_version_flag("--version", versions, "Print the tool's and the library's versions");
  Options options;
  app.add_flag("--json", options.json, "Print results as JSON");
  // Taken out of the arguments before CLI11 sees them (attach_Apply); declared for the help.
  std::string attachName;
  app.add_option("--attach", attachName, "Work on the served virtual controller NAME")
      ->type_name("NAME");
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
  app.parse_complete_callback([&app] {
    requireController(app);
    requirePortBus(app);
  });
  commandline_DescribeGlobals(app, kGlobals);
  app.footer(kGlobals);
  // Hidden: the build writes the manual page and the completion script with these.
  app.add_flag_callback(
         "--man",
         [&app] { throw CLI::CallForVersion(selfdocs_ManPage(app, BRIX_TOOL_VERSION), 0); },
         "Print the manual page")
      ->group("");
  app.add_flag_callback(
         "--bash-completion",
         [&app] { throw CLI::CallForVersion(selfdocs_BashCompletion(app), 0); },
         "Print the bash completion script")
      ->group("");

  // The program's words after "sim run" are its own: taken before anything looks at argv.
  runwords_Take(&argc, argv);
  const bool json = commandline_WantsJson(argc, argv);
  try {
    attach_Apply(&argc, argv);
    options.commandLine.assign(argv, argv + argc);
    const std::string unknown = commandline_UnknownCommand(app, argc, argv);
    if (!unknown.empty()) throw UsageError(unknown);
    app.parse(argc, argv);
  } catch (const CLI::Success& done) {
    return app.exit(done);
  } catch (const CLI::ParseError& error) {
    output_PrintError(json, error.what());
    if (!json) std::cerr << "Run with --help for more information.\n";
    return kExitUsage;
  } catch (const UsageError& error) {
    output_PrintError(json, error.what());
    return kExitUsage;
  } catch (const CommandFailure& failure) {
    output_PrintError(json, failure.what(), failure.record);
    return kExitFailure;
  } catch (const std::bad_alloc&) {
    output_PrintError(json, "out of memory");
    return kExitFailure;
  } catch (const std::exception& error) {
    // Nothing a command does may end in an abort; what slipped through is still reported.
    output_PrintError(json, std::string("unexpected failure: ") + error.what());
    return kExitFailure;
  }
  return 0;
}
