// brix sim status: the served virtual controller brix is attached to (or serves): its
// description, server, uptime, lines at their stable paths and the attached processes.
#include <cstdio>
#include <sstream>
#include <string>

#include "BrixSim.h"
#include "commands.h"

namespace {

// 64-bit like the uptime itself, so the divisions below keep its full range.
constexpr uint64_t kMsPerSecond = 1000;
constexpr uint64_t kSecondsPerMinute = 60;
constexpr uint64_t kSecondsPerHour = 3600;

// "1:02:03" (hours, minutes, seconds).
std::string uptimeText(uint64_t milliseconds) {
  // Whole seconds, rounded down. 3723000 ms gives 3723 s: 3723 / 3600 is 1 hour, the remaining 123
  // / 60 is 2 minutes, and 3723 % 60 is 3 seconds, hence "1:02:03". Hours are not folded into
  // days, so 100 hours reads "100:00:00".
  const uint64_t seconds = milliseconds / kMsPerSecond;
  char text[32];
  std::snprintf(text, sizeof text, "%llu:%02llu:%02llu",
                static_cast<unsigned long long>(seconds / kSecondsPerHour),
                static_cast<unsigned long long>(seconds % kSecondsPerHour / kSecondsPerMinute),
                static_cast<unsigned long long>(seconds % kSecondsPerMinute));
  return text;
}

std::string statusText(const nlohmann::json& status) {
  std::ostringstream text;
  const nlohmann::json& description = status.value("description", nlohmann::json());
  text << "name         " << status.value("name", "") << "\ndescription  "
       << (description.is_string() ? description.get<std::string>() : "the built-in default")
       << "\nserver       pid " << status.value("serverPid", 0) << ", up "
       << uptimeText(status.value("uptimeMs", uint64_t{0}))
       << (status.value("running", false) ? "" : " (stopped)") << "\nclock        "
       << (status.value("clock", "") == "real time"
               ? "real time (the watchdogs count with the host's clock)"
               : "stepped (moves only when a program advances it)")
       << "\nlines:\n";
  const nlohmann::json lines = status.value("lines", nlohmann::json::array());
  if (lines.empty()) text << "  none\n";
  for (const nlohmann::json& line : lines) {
    text << "  COM" << line.value("com", 0) << "  " << line.value("path", "") << "  ("
         << line.value("device", "") << ")\n";
  }
  text << "processes:\n";
  for (const nlohmann::json& process : status.value("processes", nlohmann::json::array())) {
    text << "  " << process.value("pid", 0) << "  " << process.value("command", "") << "\n";
  }
  const int recoveries = status.value("lockRecoveries", 0);
  if (recoveries > 0) {
    text << "lock recoveries " << recoveries
         << " (a process ended while it held the controller's lock)\n";
  }
  return text.str();
}

}  // namespace

void commands_AddSimStatus(CLI::App& sim, const Options& options) {
  sim.add_subcommand("status", "Show the served virtual controller that brix is attached to")
      ->callback([&options] {
        const char* status = brixsim_ServedStatus();
        // Tested before parsing, because a null pointer here means that there is no served
        // controller and no document to parse.
        if (status == nullptr) {
          throw CommandFailure(
              "brix is not attached to a served virtual controller: run brix --attach NAME sim "
              "status (NAME as given to brix sim serve --name)");
        }
        // JSON output passes on the served document whole; statusText picks out the fields for
        // people.
        const nlohmann::json json = nlohmann::json::parse(status);
        output_Print(options, json, statusText(json));
      });
}
