// brix wdt: the two watchdogs (0 board, 1 Super I/O): status, enable with a time, refresh, set
// the time, disable, and a keep-alive mode that refreshes until interrupted.
#include <atomic>
#include <chrono>
#include <csignal>
#include <sstream>
#include <thread>

#include "BrixSDK_CE.h"
#include "arguments.h"
#include "commands.h"
#include "sim_facts.h"

namespace {

constexpr uint32_t kMsPerSecond = 1000;

// Connects the signal handler with the loop in keepAlive, which polls it. Atomic, because the
// handler can interrupt that loop at an arbitrary point.
std::atomic<bool> gInterrupted{false};

// Sets the flag and does nothing more: disabling the watchdog and printing are not fit for a
// signal handler, so keepAlive does them once its loop ends.
void onSignal(int /*signal*/) {
  gInterrupted = true;
}

// The times each watchdog takes, for the messages.
std::string validTimes(int watchdog) {
  return watchdog == 0 ? "board: count 0..63 (1 s each)" : "superio: seconds 1..15359";
}

// How long a watchdog waits for a refresh, in ms: a board count and a Super I/O time are both
// seconds (BRIXSIM_BOARD_WATCHDOG_COUNT_MS on the virtual controller).
uint64_t expiryMs(uint32_t time) {
  // Widened before multiplying, because a 32-bit product would wrap for times above 4294967
  // seconds. A board count of 63 gives 63000 ms.
  return static_cast<uint64_t>(time) * kMsPerSecond;
}

const char* watchdogName(int watchdog) {
  return watchdog == 0 ? "board" : "superio";
}

// One set of arguments for the whole family. Subcommands register just the options they use, so in
// refresh the time stays 0 and must be asked of the watchdog.
struct Args {
  int watchdog = 0;
  uint32_t time = 0;
  bool keepalive = false;
  int intervalMs = 500;
};

void addWatchdogArgument(CLI::App& command, Args& args) {
  command.add_option("watchdog", args.watchdog, "0 board, 1 Super I/O")
      ->required()
      ->transform(kNumberRule)
      ->check(CLI::Range(0, 1));
}

void addTimeArgument(CLI::App& command, Args& args) {
  // No range is checked here because it depends on which watchdog is chosen. The library refuses a
  // bad time, and the callers then add validTimes to the message.
  command
      .add_option("time", args.time, "Board: count 0..63 (1 s each); Super I/O: seconds 1..15359")
      ->required()
      ->transform(kNumberRule);
}

void addKeepalive(CLI::App& command, Args& args) {
  command.add_flag("--keepalive", args.keepalive,
                   "Keep refreshing until interrupted (Ctrl-C), then disable the watchdog");
  command.add_option("--interval", args.intervalMs, "Refresh interval in milliseconds")
      ->transform(kNumberRule)
      ->check(CLI::Range(1, 3600000));
}

// A refresh interval as long as the watchdog's time lets it expire between refreshes.
void requireShorterInterval(const Args& args, uint32_t time) {
  const uint64_t expiry = expiryMs(time);
  // The comparison is strict: with a time of 1 s, an interval of 999 ms passes and 1000 ms is
  // refused. A time of 0 is refused with whatever interval, as the shortest is 1 ms.
  if (static_cast<uint64_t>(args.intervalMs) < expiry) return;
  throw UsageError("--interval " + std::to_string(args.intervalMs) +
                   " ms is not shorter than the watchdog's time of " + std::to_string(expiry) +
                   " ms: it would expire between refreshes");
}

// A refresh of a watchdog that does not run does nothing. brix knows that only on the virtual
// controller (a new one each run); on a controller another program may have started it.
void requireRunning(int watchdog) {
  const std::optional<nlohmann::json> model = facts_VirtualWatchdogs();
  if (!model || (*model)["watchdogs"][watchdog == 0 ? "board" : "superio"]["running"]) return;
  const char* hint = facts_ServedName().empty()
                         ? " (each brix run has its own controller: use wdt enable ... "
                           "--keepalive)"
                         : "";
  throw CommandFailure(std::string("the virtual controller's ") + watchdogName(watchdog) +
                       " watchdog does not run, so there is nothing to refresh" + hint);
}

uint32_t rebootCount() {
  const std::optional<nlohmann::json> model = facts_VirtualWatchdogs();
  return model ? (*model)["reboots"]["count"].get<uint32_t>() : 0;
}

// Refreshes every interval until SIGINT or SIGTERM; the virtual controller then runs on the
// host clock so that a watchdog left alone would really expire, and such an expiry (recorded
// as a reboot) fails the command.
void keepAlive(const Options& options, const Args& args) {
  // The clock is switched before the baseline is taken, so that reboots from here on are the ones
  // counted as an expiry.
  facts_RunOnHostClock();
  const uint32_t rebootsBefore = rebootCount();
  // Cleared before the handlers are installed; clearing it afterwards could discard a Ctrl-C that
  // had just arrived.
  gInterrupted = false;
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  // Left out in JSON mode, so that standard output carries the final record and no loose text.
  if (!options.json) {
    std::cout << "refreshing the " << watchdogName(args.watchdog) << " watchdog every "
              << args.intervalMs << " ms; Ctrl-C stops" << std::endl;
  }
  long refreshes = 0;
  while (!gInterrupted) {
    // The refresh comes before the wait, so the watchdog is served at once and not after a first
    // full interval.
    kor_RefreshWatchDog(args.watchdog);
    ++refreshes;
    // The steady clock is not moved by changes to the system time. The interval is counted from
    // after the refresh, so the real period is slightly longer than the one asked for.
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(args.intervalMs);
    // Waits in slices of 10 ms, so an interrupt is noticed promptly even when the interval is an
    // hour.
    while (!gInterrupted && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Compared before the watchdog is disabled, so the result describes the refreshing period
  // itself.
  const bool expired = rebootCount() != rebootsBefore;
  kor_DisableWatchDog(args.watchdog);
  const nlohmann::json record = {{"watchdog", args.watchdog},
                                 {"refreshes", refreshes},
                                 {"disabled", true},
                                 {"expired", expired}};
  const std::string text =
      "stopped after " + output_Count(refreshes, "refresh", "refreshes") + "; watchdog disabled\n";
  // Both outcomes carry the same record and text; an expiry goes through output_PrintFailure so
  // that scripts can tell the two apart.
  if (!expired) return output_Print(options, record, text);
  output_PrintFailure(options, record, text,
                      std::string("the ") + watchdogName(args.watchdog) +
                          " watchdog expired while refreshing: the controller rebooted");
}

void addStatus(CLI::App& wdt, const Options& options) {
  wdt.add_subcommand("status", "Show both watchdogs")->callback([&options] {
    nlohmann::json json = nlohmann::json::object();
    std::ostringstream text;
    for (int watchdog = 0; watchdog < 2; ++watchdog) {
      const int state = kor_GetWatchDogState(watchdog);
      // Reading the board watchdog's time also refreshes it.
      const uint32_t time = kor_GetWatchDogTime(watchdog);
      json[watchdogName(watchdog)] = {{"enabled", state == 1}, {"time", time}};
      text << watchdogName(watchdog) << (watchdog == 0 ? "    " : "  ")
           << (state == 1 ? "enabled " : "disabled") << "  time " << time
           << (watchdog == 0 ? " (count)" : " s") << "\n";
    }
    if (const std::optional<nlohmann::json> model = facts_VirtualWatchdogs()) {
      const nlohmann::json& watchdogs = (*model)["watchdogs"];
      const auto running = [&](const char* name) {
        return watchdogs[name]["running"] ? "running" : "stopped";
      };
      text << "virtual controller: board " << running("board") << ", superio " << running("superio")
           << ", reboots " << (*model)["reboots"]["count"] << "\n";
      json["virtualController"] = *model;
    }
    output_Print(options, json, text.str());
  });
}

void addEnable(CLI::App& wdt, const Options& options) {
  auto* enable = wdt.add_subcommand("enable", "Enable a watchdog with a time");
  auto args = std::make_shared<Args>();
  addWatchdogArgument(*enable, *args);
  addTimeArgument(*enable, *args);
  addKeepalive(*enable, *args);
  enable->callback([&options, args] {
    // Checked before enabling: a refused interval then leaves the watchdog untouched, not running
    // with nobody to refresh it.
    if (args->keepalive) requireShorterInterval(*args, args->time);
    if (kor_EnableWatchDog(args->watchdog, args->time) == 0) {
      output_FailWithLastError(std::string("cannot enable the ") + watchdogName(args->watchdog) +
                                   " watchdog with time " + std::to_string(args->time),
                               "valid times: " + validTimes(args->watchdog));
    }
    if (args->keepalive) return keepAlive(options, *args);
    // Warns that the watchdog just enabled goes away with this process. A served controller
    // outlives the command, so it gets no note.
    const char* note = facts_OnVirtualController() && facts_ServedName().empty()
                           ? " (on this run's virtual controller, which ends with brix: "
                             "--keepalive keeps it running)"
                           : "";
    output_Print(options, {{"watchdog", args->watchdog}, {"enabled", true}, {"time", args->time}},
                 std::string(watchdogName(args->watchdog)) + " watchdog enabled" + note + "\n");
  });
}

void addRefresh(CLI::App& wdt, const Options& options) {
  auto* refresh = wdt.add_subcommand("refresh", "Refresh a watchdog once (or keep refreshing)");
  auto args = std::make_shared<Args>();
  addWatchdogArgument(*refresh, *args);
  addKeepalive(*refresh, *args);
  refresh->callback([&options, args] {
    // Comes before both paths, so that the keep-alive loop does not start on a watchdog known to
    // be stopped.
    requireRunning(args->watchdog);
    if (args->keepalive) {
      // This subcommand takes no time argument, so the limit is the time already set in the
      // watchdog. For the board watchdog, reading it counts as a refresh too.
      requireShorterInterval(*args, kor_GetWatchDogTime(args->watchdog));
      return keepAlive(options, *args);
    }
    kor_RefreshWatchDog(args->watchdog);
    output_Print(options, {{"watchdog", args->watchdog}, {"refreshed", true}}, "refreshed\n");
  });
}

void addTime(CLI::App& wdt, const Options& options) {
  auto* time = wdt.add_subcommand("time", "Change a watchdog's time");
  auto args = std::make_shared<Args>();
  addWatchdogArgument(*time, *args);
  addTimeArgument(*time, *args);
  time->callback([&options, args] {
    // A result of 0 means refusal. Unlike enable, this changes the time alone, and the report
    // makes no claim that the watchdog runs.
    if (kor_SetWatchDogTime(args->watchdog, args->time) == 0) {
      output_FailWithLastError("cannot set the time " + std::to_string(args->time),
                               "valid times: " + validTimes(args->watchdog));
    }
    output_Print(options, {{"watchdog", args->watchdog}, {"time", args->time}}, "time set\n");
  });
}

void addDisable(CLI::App& wdt, const Options& options) {
  auto* disable = wdt.add_subcommand("disable", "Disable a watchdog");
  auto args = std::make_shared<Args>();
  addWatchdogArgument(*disable, *args);
  disable->callback([&options, args] {
    kor_DisableWatchDog(args->watchdog);
    output_Print(options, {{"watchdog", args->watchdog}, {"enabled", false}}, "disabled\n");
  });
}

}  // namespace

// Registers the five subcommands and demands exactly one per run. Their callbacks keep a reference
// to options, which therefore has to outlive parsing.
void commands_AddWatchdog(CLI::App& app, const Options& options) {
  auto* wdt = app.add_subcommand("wdt", "Watchdogs: 0 the board watchdog, 1 the Super I/O one");
  wdt->require_subcommand(1);
  addStatus(*wdt, options);
  addEnable(*wdt, options);
  addRefresh(*wdt, options);
  addTime(*wdt, options);
  addDisable(*wdt, options);
}
