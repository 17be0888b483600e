// brix sim serve: one virtual controller for every process of the user, until Ctrl-C or SIGTERM.
// The library builds its controller when it loads, so brix starts again with BRIX_SIM_SERVE=NAME
// (and BRIX_SIM the description's absolute path) and that process serves: it prints the lines'
// stable paths, runs the front panel when asked, and waits for the end without spinning.
#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "BrixSim.h"
#include "attach.h"
#include "commands.h"
#include "panel.h"
#include "panel_address.h"
#include "reexec.h"
#include "sim_facts.h"

namespace {

constexpr const char* kServeVariable = "BRIX_SIM_SERVE";
constexpr const char* kDefaultName = "default";

struct ServeArgs {
  std::string description;
  std::string name = kDefaultName;
  std::string panel;
};

bool ignored(int number) {
  struct sigaction action {};
  return sigaction(number, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}

// The signals that end serving: SIGTERM, and SIGINT and SIGHUP unless they were ignored when brix
// started (a background job of a shell ignores SIGINT, nohup ignores SIGHUP).
sigset_t endSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  for (int number : {SIGINT, SIGHUP}) {
    if (!ignored(number)) sigaddset(&set, number);
  }
  return set;
}

// Starts brix again as the serving process. The end signals go blocked through exec, so that
// every thread the library starts at load has them blocked and only sigwait takes them.
[[noreturn]] void startServing(const Options& options, const ServeArgs& args) {
  std::vector<EnvironmentChange> changes = {{kServeVariable, args.name},
                                            {"BRIX_SIM_ATTACH", std::nullopt}};
  if (!args.description.empty()) {
    changes.emplace_back("BRIX_SIM", std::filesystem::absolute(args.description).string());
  }
  const sigset_t blocked = endSignals();
  reexec_Brix(options.commandLine, changes, &blocked);
}

pthread_t gServingThread;

// Where the mask did not come through exec (BRIX_SIM_SERVE set by hand), another thread may take
// an end signal: it hands it on to the waiting thread, which has it blocked.
extern "C" void handOn(int number) {
  pthread_kill(gServingThread, number);
}

// Waits for an end signal.
void waitForEnd() {
  const sigset_t set = endSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  gServingThread = pthread_self();
  struct sigaction action {};
  action.sa_handler = handOn;
  sigemptyset(&action.sa_mask);
  for (int number : {SIGINT, SIGTERM, SIGHUP}) {
    if (sigismember(&set, number) == 1) sigaction(number, &action, nullptr);
  }
  int number = 0;
  if (sigwait(&set, &number) != 0) throw CommandFailure("cannot wait for the end signals");
}

// Ends serving however the command ends: the panel first, then the controller.
struct ServingGuard {
  ServingGuard() = default;
  ServingGuard(const ServingGuard&) = delete;
  ServingGuard& operator=(const ServingGuard&) = delete;
  ~ServingGuard() { Stop(); }
  // False when the last save of the memory images failed (the library says which file).
  bool Stop() {
    if (stopped) return true;
    stopped = true;
    if (panelRunning) panel_Stop();
    return brixsim_StopServing() == 1;
  }
  bool panelRunning = false;
  bool stopped = false;
};

std::string servedText(const nlohmann::json& status, const std::string& url) {
  std::ostringstream text;
  text << "serving " << status.value("name", "") << "\n";
  for (const nlohmann::json& line : status.value("lines", nlohmann::json::array())) {
    text << "COM" << line.value("com", 0) << " " << line.value("path", "") << "\n";
  }
  if (!url.empty()) text << "panel: " << url << "\n";
  return text.str();
}

// The serving process: reports what it serves, then serves until an end signal.
void serve(const Options& options, const ServeArgs& args,
           const std::optional<PanelOptions>& panel) {
  // Another server's name is not this process's to end: the guard comes only after this check.
  const std::string failed = brixsim_ServeError();
  if (!failed.empty()) throw CommandFailure(failed);
  ServingGuard guard;
  const std::string refused = facts_DescriptionError();
  if (!refused.empty()) throw CommandFailure("controller description refused: " + refused);
  const char* status = brixsim_ServedStatus();
  if (status == nullptr) {
    throw CommandFailure("the virtual controller did not serve " + args.name);
  }
  nlohmann::json json = nlohmann::json::parse(status);
  std::string url;
  if (panel) {
    std::string error;
    if (!panel_Start(*panel, &url, &error)) throw CommandFailure("front panel: " + error);
    guard.panelRunning = true;
  }
  json["panel"] = url.empty() ? nlohmann::json() : nlohmann::json(url);
  output_Print(options, json, servedText(json, url));
  std::cout << std::flush;
  // Programs this process starts build controllers of their own, not a second server.
  unsetenv(kServeVariable);
  waitForEnd();
  if (!guard.Stop()) throw CommandFailure("the virtual controller stopped with changes not saved");
}

}  // namespace

void commands_AddSimServe(CLI::App& sim, const Options& options) {
  auto* command = sim.add_subcommand(
      "serve", "Serve a virtual controller to the user's processes until Ctrl-C or SIGTERM");
  auto args = std::make_shared<ServeArgs>();
  command->add_option("description", args->description,
                      "Description file (TOML; default: BRIX_SIM, else the built-in one)");
  command->add_option("--name", args->name, "The name programs attach with")->type_name("NAME");
  auto* panel = command
                    ->add_option("--panel", args->panel,
                                 "Serve the front panel at [ADDRESS:]PORT (alone: loopback, a "
                                 "free port)")
                    ->expected(0, 1)
                    ->type_name("[ADDRESS:]PORT");
  command->callback([&options, args, panel] {
    attach_CheckName(args->name, "--name");
    std::optional<PanelOptions> panelOptions;
    if (panel->count() > 0) panelOptions = paneladdress_Parse(args->panel);
    if (!facts_OnVirtualController()) {
      throw UsageError("brix sim serve serves the virtual controller: unset BRIX_PORTS=x86");
    }
    const char* serving = std::getenv(kServeVariable);
    if (serving == nullptr || args->name != serving) startServing(options, *args);
    serve(options, *args, panelOptions);
  });
}
