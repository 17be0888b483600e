// brix scan: which module sits in each slot (SX modules answer their name query on the SX
// line), or, with --port, which remote modules answer on a serial line, as i2cdetect probes a
// bus: within --first..--last, each silent address costing the receive time-out.
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "BrixSDK_CE.h"
#include "arguments.h"
#include "catalog_facts.h"
#include "commands.h"
#include "module_port.h"

namespace {

// Neither korsx_SendCmd nor uart_SendCmd is told how large the caller's buffer is, so this size
// alone has to leave room for whatever they write.
constexpr size_t kReplyRoom = 1024;

struct ScanArgs {
  PortOptions port;
  int first = 0;
  int last = KOR_REMOTE_MODULE_COUNT - 1;
};

// What an SX module says to the name query, or "" when it does not answer.
std::string sxAnswer(KOR_HANDLE line, int slot) {
  char reply[kReplyRoom] = "";
  return korsx_SendCmd(line, slot, "$00M", reply) == 1 ? std::string(reply) : std::string();
}

void scanSlots(const Options& options, const PortOptions& portOptions) {
  nlohmann::json slots = nlohmann::json::array();
  std::ostringstream text;
  text << "slot  present  id    type  name\n";
  std::unique_ptr<ModulePort> sxLine;
  for (int slot = 0; slot < KOR_SLOT_COUNT; ++slot) {
    char name[16] = "";
    const bool present = kor_ModuleExists(0, slot) == 1;
    kor_GetModuleName(slot, name);
    const int id = present ? _kor_slot_inp(slot, 0) : -1;
    const int type = kor_GetModuleType(slot);
    const bool sx = facts_HoldsSxModule(slot);
    std::string answer;
    if (sx) {
      if (!sxLine) sxLine = std::make_unique<ModulePort>(portOptions);
      answer = sxAnswer(sxLine->handle(), slot);
    }
    char row[160];
    std::snprintf(row, sizeof row, "%-5d %-8s %-5s %-5s %s%s%s\n", slot, present ? "yes" : "no",
                  present ? output_Address(id).c_str() : "-",
                  type != 0 ? output_Address(type).c_str() : "-", name,
                  answer.empty() ? "" : "  answers ", answer.c_str());
    text << row;
    nlohmann::json entry = {{"slot", slot},
                            {"present", present},
                            {"id", present ? nlohmann::json(id) : nlohmann::json()},
                            {"type", type},
                            {"name", name}};
    if (sx) entry["answer"] = answer;
    slots.push_back(entry);
  }
  output_Print(options, {{"slots", slots}}, text.str());
}

// What to check when no module answered.
std::string emptyHint(const ScanArgs& args) {
  return "no module answered at " + output_Address(args.first) + ".." + output_Address(args.last) +
         " on " + args.port.port +
         ": check the baud rate in the configuration string (COMn,BAUD,N,8,1), --checksum "
         "(modules with checksums ignore commands without), and that the modules are on "
         "this line\n";
}

// Asks every address in range the presence query; each silent address costs the time-out.
void scanLine(const Options& options, const ScanArgs& args) {
  ModulePort port(args.port);
  nlohmann::json modules = nlohmann::json::array();
  std::ostringstream text;
  text << "address  unified  answer\n";
  const int total = args.last - args.first + 1;
  for (int address = args.first; address <= args.last; ++address) {
    if (!options.json) {
      output_Progress(address - args.first, total, "found " + std::to_string(modules.size()));
    }
    if (kor_ModuleExists(port.handle(), KOR_REMOTE_ADDRESS_BASE + address) != 1) continue;
    char query[8];
    std::snprintf(query, sizeof query, KOR_NAME_QUERY_FORMAT, address);
    char reply[kReplyRoom] = "";
    uart_SendCmd(port.handle(), query, reply);
    char row[32];
    std::snprintf(row, sizeof row, "0x%02X     %-8d ", address, KOR_REMOTE_ADDRESS_BASE + address);
    text << row << reply << "\n";
    modules.push_back(
        {{"address", address}, {"unified", KOR_REMOTE_ADDRESS_BASE + address}, {"answer", reply}});
  }
  if (!options.json) output_Progress(total, total, "found " + std::to_string(modules.size()));
  if (modules.empty()) text.str(emptyHint(args));
  output_Print(
      options,
      {{"port", args.port.port}, {"first", args.first}, {"last", args.last}, {"modules", modules}},
      text.str());
}

void addRangeOption(CLI::App& scan, const char* name, int& value, const char* help) {
  scan.add_option(name, value, help)
      ->transform(kNumberRule)
      ->check(CLI::Range(0, KOR_REMOTE_MODULE_COUNT - 1));
}

}  // namespace

void commands_AddScan(CLI::App& app, const Options& options) {
  // Parsing happens after this function has returned, so the callback's copy of the pointer keeps
  // the struct alive. The options are held by reference and must outlive the parse.
  auto args = std::make_shared<ScanArgs>();
  CLI::App* scan = app.add_subcommand(
      "scan", "List the slots and their modules, or with --port the remote modules on a line");
  moduleport_AddOptions(*scan, args->port);
  addRangeOption(*scan, "--first", args->first, "First remote address to probe (0..0xFF)");
  addRangeOption(*scan, "--last", args->last, "Last remote address to probe (0..0xFF)");
  scan->callback([&options, args] {
    // Without a port name the slots are scanned, and --first and --last have no effect, their
    // order included.
    if (args->port.port.empty()) return scanSlots(options, args->port);
    if (args->first > args->last) throw UsageError("--first is above --last");
    scanLine(options, *args);
  });
}
