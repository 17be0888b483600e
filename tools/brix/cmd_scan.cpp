// brix scan: which module sits in each slot (SX modules answer their name query on the SX
// line), or, with --port, which remote modules answer on a serial line.
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "BrixSDK_CE.h"
#include "commands.h"
#include "module_port.h"

namespace {

constexpr int kSlots = 8;
constexpr int kSerialBusId = 0xFF;
constexpr int kRemoteAddresses = 256;
constexpr int kFirstRemote = 4096;
constexpr size_t kReplyRoom = 1024;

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
  for (int slot = 0; slot < kSlots; ++slot) {
    char name[16] = "";
    const bool present = kor_ModuleExists(0, slot) == 1;
    kor_GetModuleName(slot, name);
    const int id = present ? _kor_slot_inp(slot, 0) : -1;
    const int type = kor_GetModuleType(slot);
    std::string answer;
    if (id == kSerialBusId) {
      if (!sxLine) sxLine = std::make_unique<ModulePort>(portOptions);
      answer = sxAnswer(sxLine->handle(), slot);
    }
    char row[160];
    std::snprintf(row, sizeof row, "%-5d %-8s %-5s %-5s %s%s%s\n", slot, present ? "yes" : "no",
                  present ? ("0x" + output_Hex(id, 2)).c_str() : "-",
                  type != 0 ? ("0x" + output_Hex(type, 2)).c_str() : "-", name,
                  answer.empty() ? "" : "  answers ", answer.c_str());
    text << row;
    nlohmann::json entry = {{"slot", slot},
                            {"present", present},
                            {"id", present ? nlohmann::json(id) : nlohmann::json()},
                            {"type", type},
                            {"name", name}};
    if (id == kSerialBusId) entry["answer"] = answer;
    slots.push_back(entry);
  }
  output_Print(options, {{"slots", slots}}, text.str());
}

// Asks every address the presence query; each silent address costs the receive time-out.
void scanLine(const Options& options, const PortOptions& portOptions) {
  ModulePort port(portOptions);
  nlohmann::json modules = nlohmann::json::array();
  std::ostringstream text;
  text << "address  answer\n";
  for (int address = 0; address < kRemoteAddresses; ++address) {
    if (!options.json)
      output_Progress(address, kRemoteAddresses, "found " + std::to_string(modules.size()));
    if (kor_ModuleExists(port.handle(), kFirstRemote + address) != 1) continue;
    char query[8];
    std::snprintf(query, sizeof query, "$%02XM", address);
    char reply[kReplyRoom] = "";
    uart_SendCmd(port.handle(), query, reply);
    char row[16];
    std::snprintf(row, sizeof row, "%-8d ", address);
    text << row << reply << "\n";
    modules.push_back({{"address", address}, {"answer", reply}});
  }
  if (!options.json) {
    output_Progress(kRemoteAddresses, kRemoteAddresses, "found " + std::to_string(modules.size()));
  }
  output_Print(options, {{"port", portOptions.port}, {"modules", modules}}, text.str());
}

}  // namespace

void commands_AddScan(CLI::App& app, const Options& options) {
  auto port = std::make_shared<PortOptions>();
  CLI::App* scan = app.add_subcommand(
      "scan", "List the slots and their modules, or with --port the remote modules on a line");
  moduleport_AddOptions(*scan, *port);
  scan->callback([&options, port] {
    if (port->port.empty()) {
      scanSlots(options, *port);
    } else {
      scanLine(options, *port);
    }
  });
}
