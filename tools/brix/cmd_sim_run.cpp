// brix sim run: runs a program built against the controller library, unchanged, and serves each
// port instruction it (or any process or thread it starts) executes from the virtual controller
// of this process: the served one named by --attach, else one built from DESCRIPTION (BRIX_SIM,
// else the built-in one). The library builds that controller when brix loads, so a DESCRIPTION
// that BRIX_SIM does not name starts brix again with it. The program runs without port rights.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "BrixSim.h"
#include "com_device.h"
#include "commands.h"
#include "reexec.h"
#include "run_words.h"
#include "sim_facts.h"
#include "tracer.h"
#include "wine_com_links.h"

extern char** environ;

namespace {

struct RunWords {
  std::optional<std::string> description;
  std::vector<std::string> program;
};

// The words after "brix ... sim run": [DESCRIPTION] -- PROGRAM [ARGS...], or PROGRAM [ARGS...]
// alone. Only a "--" first or second separates; any other word is the program's.
RunWords splitWords(const std::vector<std::string>& words) {
  RunWords split;
  size_t first = 0;
  if (!words.empty() && words[0] == "--") {
    first = 1;
  } else if (words.size() > 1 && words[1] == "--") {
    split.description = words[0];
    first = 2;
  }
  split.program.assign(words.begin() + first, words.end());
  if (split.program.empty()) throw UsageError("brix sim run needs a PROGRAM to run");
  for (const std::string* word : {split.description ? &*split.description : nullptr,
                                  first == 0 ? &split.program[0] : nullptr}) {
    if (word != nullptr && word->rfind("-", 0) == 0) {
      throw UsageError("brix sim run: unknown option " + *word + " (a program's: after --)");
    }
  }
  return split;
}

// Starts brix again on a controller of its own built from description, unless it has it already.
void useDescription(const Options& options, const std::string& description) {
  const char* attached = std::getenv("BRIX_SIM_ATTACH");
  if (attached != nullptr && *attached != '\0') {
    throw UsageError("brix sim run takes --attach NAME or a DESCRIPTION, not both");
  }
  const std::string path = std::filesystem::absolute(description).string();
  const char* current = std::getenv("BRIX_SIM");
  if (current != nullptr && path == current) return;
  reexec_Brix(options.commandLine, {{"BRIX_SIM", path}});
}

// The virtual controller's lines: COM number to device path.
std::map<int, std::string> controllerLines() {
  std::map<int, std::string> lines;
  for (int number = 1; number <= kMaxComNumber; ++number) {
    if (const auto line = facts_VirtualLinePath(number)) lines.emplace(number, *line);
  }
  return lines;
}

// brix's environment, with COM<n> of the program leading to the virtual controller's line n.
// BRIX_PORTS is left out: the controller library's own default (its x86 backend, which the runner
// serves) is what runs, whatever a development setting asked of brix.
std::vector<std::string> programEnvironment(const std::map<int, std::string>& lines) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string setting = *entry;
    if (setting.rfind("BRIX_COM", 0) != 0 && setting.rfind("BRIX_PORTS=", 0) != 0) {
      environment.push_back(setting);
    }
  }
  for (const auto& [number, line] : lines) {
    environment.push_back("BRIX_COM" + std::to_string(number) + "=" + line);
  }
  return environment;
}

bool portMapped(uint16_t port) {
  return brixsim_PortMapped(port) != 0;
}

// A served controller whose server ended: its status says it no longer runs.
bool controllerStopped() {
  const char* status = brixsim_ServedStatus();
  if (status == nullptr) return false;
  const nlohmann::json parsed = nlohmann::json::parse(status, nullptr, false);
  return parsed.is_object() && parsed.value("running", true) == false;
}

// Ends brix as the program ended: with its exit status, or by the same signal (without a core of
// brix), once the memory images are written.
[[noreturn]] void endAsProgram(int status) {
  std::fflush(nullptr);
  if (WIFEXITED(status)) std::exit(WEXITSTATUS(status));
  const int number = WTERMSIG(status);
  brixsim_SaveMemories();
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  signal(number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(number);
  _exit(128 + number);
}

}  // namespace

void commands_AddSimRun(CLI::App& sim, const Options& options) {
  auto* command = sim.add_subcommand(
      "run",
      "Run a controller program, its port instructions served by the virtual controller "
      "(--attach NAME, else DESCRIPTION, BRIX_SIM or the built-in one): "
      "brix sim run [--attach NAME | DESCRIPTION --] PROGRAM [ARGS...] (or brix --attach NAME "
      "sim run ...). Its COM<n> are the "
      "controller's lines; brix ends with the program's status once it and every process it "
      "started have ended");
  // The words after run never reach the parser (runwords_Take): they are the program's.
  command->callback([&options] {
    if (!facts_OnVirtualController()) {
      throw UsageError("brix sim run serves the virtual controller: unset BRIX_PORTS=x86");
    }
    const RunWords words = splitWords(runwords_Taken());
    if (words.description) useDescription(options, *words.description);
    if (facts_ServedName().empty()) facts_RunOnHostClock();
    int status = 0;
    try {
      const std::map<int, std::string> lines = controllerLines();
      const std::vector<std::string> environment = programEnvironment(lines);
      // A Windows program under Wine finds its COM ports in the prefix, for the run only.
      const WineComLinks wineLinks(words.program, environment, lines);
      status = tracer_Run(words.program, environment,
                          TracedPortBus{brixsim_In, brixsim_Out, portMapped, controllerStopped,
                                        brixsim_LockHardware, brixsim_UnlockHardware});
    } catch (const std::runtime_error& error) {
      throw CommandFailure(std::string("brix sim run: ") + error.what());
    }
    endAsProgram(status);
  });
}
