// brix info: the backplane's slot count, version and DIP switch.
#include <sstream>

#include "BrixSDK_CE.h"
#include "commands.h"

void commands_AddInfo(CLI::App& app, const Options& options) {
  CLI::App* info = app.add_subcommand("info", "Show the controller's backplane identity");
  info->callback([&options] {
    char backplane[16] = "";
    kor_GetBackplaneID(backplane);
    const int slots = kor_GetSlotCount();
    const int dip = kor_GetDIPSwitch();
    std::ostringstream text;
    text << "slots      " << slots << "\n"
         << "backplane  " << backplane << "\n"
         << "dip switch 0x" << output_Hex(dip, 2) << " (" << output_Bits(dip, 8) << ")\n";
    output_Print(options, {{"slots", slots}, {"backplane", backplane}, {"dipSwitch", dip}},
                 text.str());
  });
}
