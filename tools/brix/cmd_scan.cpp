// brix scan: which module sits in each slot.
#include <cstdio>
#include <sstream>

#include "BrixSDK_CE.h"
#include "commands.h"

namespace {
constexpr int kSlots = 8;
}

void commands_AddScan(CLI::App& app, const Options& options) {
  CLI::App* scan = app.add_subcommand("scan", "List the slots and the modules in them");
  scan->callback([&options] {
    nlohmann::json slots = nlohmann::json::array();
    std::ostringstream text;
    text << "slot  present  id    type  name\n";
    for (int slot = 0; slot < kSlots; ++slot) {
      char name[16] = "";
      const bool present = kor_ModuleExists(0, slot) == 1;
      kor_GetModuleName(slot, name);
      const int id = present ? _kor_slot_inp(slot, 0) : -1;
      const int type = kor_GetModuleType(slot);
      char row[96];
      std::snprintf(row, sizeof row, "%-5d %-8s %-5s %-5s %s\n", slot, present ? "yes" : "no",
                    present ? ("0x" + output_Hex(id, 2)).c_str() : "-",
                    type != 0 ? ("0x" + output_Hex(type, 2)).c_str() : "-", name);
      text << row;
      slots.push_back({{"slot", slot},
                       {"present", present},
                       {"id", present ? nlohmann::json(id) : nlohmann::json()},
                       {"type", type},
                       {"name", name}});
    }
    output_Print(options, {{"slots", slots}}, text.str());
  });
}
