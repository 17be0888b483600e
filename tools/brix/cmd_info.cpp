// brix info: the controller's identity: backplane (slot count, version, DIP switch), serial
// number, rotary switch, library, CPU board and OS versions, MAC addresses and batteries.
#include <iomanip>
#include <sstream>
#include <string>

#include "BrixSDK_CE.h"
#include "commands.h"

namespace {

// Registers the info subcommand, whose callback queries the SDK for one identity value after
// another and only then formats them. The same values go to output_Print twice, as a JSON record
// and as aligned text lines, so a new item has to be added to both. An absent MAC address travels
// as an empty string and becomes "none" in the text and null in the JSON.
constexpr int kLabelWidth = 14;
constexpr int kOsVersionRoom = 2048;  // what kor_GetOSVersion may write
// Seventeen characters and the terminating NUL.
constexpr int kMacRoom = 18;

// The address of adapter 1 or 2, or "" when there is none.
std::string macAddress(int index) {
  // Starts out empty, so a call that writes nothing yields "".
  char text[kMacRoom] = "";
  kor_GetMacAddress(index, text);
  return text;
}

nlohmann::json orNull(const std::string& text) {
  return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text);
}

}  // namespace

void commands_AddInfo(CLI::App& app, const Options& options) {
  CLI::App* info = app.add_subcommand("info", "Show the controller's identity and versions");
  info->callback([&options] {
    char backplane[16] = "";
    kor_GetBackplaneID(backplane);
    const int slots = kor_GetSlotCount();
    const int dip = kor_GetDIPSwitch();
    char serial[17] = "";
    kor_GetSerialNumber(serial);
    const int rotary = kor_GetRotaryID();
    char sdk[8] = "";
    kor_GetSDKVersion(sdk);
    char cpu[9] = "";
    kor_GetCPUVersion(cpu);
    // Filled with NULs, so that shorter text is followed by one for the find below to stop at.
    std::string os(kOsVersionRoom, '\0');
    kor_GetOSVersion(os.data());
    os.resize(os.find('\0'));
    const std::string mac1 = macAddress(1);
    const std::string mac2 = macAddress(2);
    // Any nonzero level counts as good; zero alone is shown as low.
    const bool battery1 = kor_GetBatteryLevel(1) != 0;
    const bool battery2 = kor_GetBatteryLevel(2) != 0;

    std::ostringstream text;
    // setw holds for the next item only, so the label is padded and the value is not. With the
    // extra space, values start after 15 characters; a label longer than 14 would push its value
    // out of line.
    const auto line = [&text](const char* label) -> std::ostream& {
      return text << std::left << std::setw(kLabelWidth) << label << " ";
    };
    line("slots") << slots << "\n";
    line("backplane") << backplane << "\n";
    line("dip switch") << "0x" << output_Hex(dip, 2) << " (" << output_Bits(dip, 8) << ")\n";
    line("serial number") << serial << "\n";
    line("rotary switch") << rotary << "\n";
    line("sdk version") << sdk << "\n";
    line("cpu version") << cpu << "\n";
    line("os version") << os << "\n";
    line("mac 1") << (mac1.empty() ? "none" : mac1) << "\n";
    line("mac 2") << (mac2.empty() ? "none" : mac2) << "\n";
    line("battery 1") << (battery1 ? "good" : "low") << "\n";
    line("battery 2") << (battery2 ? "good" : "low") << "\n";
    output_Print(options,
                 {{"slots", slots},
                  {"backplane", backplane},
                  {"dipSwitch", dip},
                  {"serialNumber", serial},
                  {"rotarySwitch", rotary},
                  {"sdkVersion", sdk},
                  {"cpuVersion", cpu},
                  {"osVersion", os},
                  {"macAddresses", {orNull(mac1), orNull(mac2)}},
                  {"batteriesGood", {battery1, battery2}}},
                 text.str());
  });
}
