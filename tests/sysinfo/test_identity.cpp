// Identity and version queries and the platform utilities, against the virtual controller.
#include <dirent.h>
#include <gtest/gtest.h>
#include <net/if.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "BrixSDK_CE.h"
#include "platform/message_queue.h"
#include "support/sim_fixture.h"
#include "sysinfo/mac_text.h"

namespace {

using IdentityTest = SimTest;

TEST_F(IdentityTest, SdkVersionAndCompatibility) {
  char text[8];
  kor_GetSDKVersion(text);
  EXPECT_STREQ(text, "1.0.1.7");
  struct Case {
    uint32_t version;
    int32_t satisfied;
  } cases[] = {{0, 1}, {0x01000000, 1}, {0x01000107, 1}, {0x01000108, 0}, {0xFFFFFFFF, 0}};
  for (const Case& c : cases) EXPECT_EQ(kor_CheckSDKVersion(c.version), c.satisfied) << c.version;
}

TEST_F(IdentityTest, CpuVersionComesFromTheHighNibbleOfTheEepromPort) {
  Describe("[cpu]\nversion = 10\n");
  // Version 10 is 0xA, the high nibble of 0xA1. The text shows it in decimal as its third part, so
  // the eight characters and the terminator fill the buffer exactly.
  EXPECT_EQ(brixsim_In(0xD800), 0xA1);
  char text[9];
  kor_GetCPUVersion(text);
  EXPECT_STREQ(text, "1.0.10.0");
}

TEST_F(IdentityTest, BatteryStatusBits) {
  Describe("[backplane]\nbattery_port = 0x04\n");
  EXPECT_EQ(kor_GetBatteryLevel(1), 1);
  EXPECT_EQ(kor_GetBatteryLevel(2), 0);
  // Logging starts after the queries for 1 and 2, so the empty log below shows that 0 and 3 are
  // turned down without touching a port.
  StartLog();
  EXPECT_EQ(kor_GetBatteryLevel(0), 0);
  EXPECT_EQ(kor_GetBatteryLevel(3), 0);
  EXPECT_TRUE(Accesses().empty());
}

TEST_F(IdentityTest, RotarySwitchReadsTheGpioBaseEveryTime) {
  for (int value : {0, 7, 10, 15}) {
    ASSERT_EQ(brixsim_SetRotarySwitch(value), 1);
    // A new log for each position: the whole sequence has to appear again every time, which a
    // remembered base address would not produce.
    StartLog();
    EXPECT_EQ(kor_GetRotaryID(), value);
    const std::vector<BrixSimAccess> log = Accesses();
    const auto writes = writesOf(log);
    // Ten writes mean at least ten log entries, which keeps log[7] and log[9] below within range.
    ASSERT_GE(writes.size(), 10u);
    const std::vector<std::pair<uint16_t, uint8_t>> expected{
        {0x2E, 0x87}, {0x2E, 0x01}, {0x2E, 0x55}, {0x2E, 0x55}, {0x2E, 0x07},
        {0x2F, 0x07}, {0x2E, 0x62}, {0x2E, 0x63}, {0x2E, 0x02}, {0x2F, 0x02}};
    // The six opening writes are log[0] to log[5]. The writes of 0x62 and 0x63 are log[6] and
    // log[8], each followed by a read, so log[7] gives the base's high byte and log[9] its low
    // byte.
    EXPECT_EQ(writes, expected);
    // The last access reads the switch at the base the chip reported.
    const uint16_t base = static_cast<uint16_t>((log[7].value << 8) | log[9].value);
    EXPECT_EQ(log.back().isWrite, 0);
    EXPECT_EQ(log.back().port, base);
  }
}

TEST_F(IdentityTest, OsVersionFromTheRegistryKeepsTheLastGoodValue) {
  Describe("[registry.TAVREN]\nBRIX_CE_OS_VERSION = \"CE 6.0 \\u00E9dition \\u20AC\"\n");
  char text[64];
  kor_GetOSVersion(text);
  EXPECT_STREQ(text,
               "CE 6.0 \xE9"
               "dition \x80");  // Windows-1252
  // This description lacks BRIX_CE_OS_VERSION, so the text expected below can only be the value
  // kept from the first query, across the rebuild.
  Describe("[registry.OTHER]\nVALUE = \"x\"\n");
  // Overwrites the first answer, so that a call that leaves the buffer alone fails the comparison.
  std::fill(std::begin(text), std::end(text), 'x');
  kor_GetOSVersion(text);
  EXPECT_STREQ(text,
               "CE 6.0 \xE9"
               "dition \x80");
}

TEST(TextConversion, CodePageAndRoom) {
  char narrow[4096];
  KOR_WCHAR wide[4096];
  const KOR_WCHAR empty[] = {0};
  EXPECT_EQ(kor_WideToAnsiString(empty, narrow), 1);
  EXPECT_EQ(narrow[0], 0);
  EXPECT_EQ(kor_AnsiToWideString("", wide), 1);
  EXPECT_EQ(wide[0], 0);

  // e + combining acute composes; a character outside the code page becomes '?'.
  const KOR_WCHAR mixed[] = {'A', 0x20AC, 'e', 0x0301, 0x4E2D, 0xD83D, 0xDE00, 0};
  // Seven units become five characters: A, 0x80 for the euro sign, 0xE9 for the composed pair, one
  // '?' for 0x4E2D and one for the whole surrogate pair. The terminator makes the result 6.
  EXPECT_EQ(kor_WideToAnsiString(mixed, narrow), 6);
  EXPECT_STREQ(narrow, "A\x80\xE9??");

  // 0x81 has no character in Windows-1252 and comes out as the unit of the same value. The result
  // again counts the terminator, 4 + 1.
  EXPECT_EQ(kor_AnsiToWideString("\x80\x81\x9F\xFF", wide), 5);
  EXPECT_EQ(std::vector<KOR_WCHAR>(wide, wide + 5),
            (std::vector<KOR_WCHAR>{0x20AC, 0x0081, 0x0178, 0x00FF, 0}));

  // 2047 characters and the terminator fit in the 2048 units announced; one more does not.
  for (size_t length : {size_t{2047}, size_t{2048}}) {
    const std::string text(length, 'a');
    const int32_t expected = length == 2047 ? 2048 : 0;
    // Both buffers hold 4096 units, so the limit of 2048 is the conversion's own: 2047 + 1 passes,
    // while 2048 + 1 returns 0.
    EXPECT_EQ(kor_AnsiToWideString(text.c_str(), wide), expected) << length;
    std::vector<KOR_WCHAR> source(length, 'a');
    source.push_back(0);
    EXPECT_EQ(kor_WideToAnsiString(source.data(), narrow), expected) << length;
  }
}

// A plain function has no captures, so recordingProc leaves what it receives in this global, which
// the test clears before use.
std::vector<uint32_t> gDispatched;
intptr_t recordingProc(uintptr_t, uint32_t message, uintptr_t, intptr_t) {
  gDispatched.push_back(message);
  return 0;
}

TEST(DoEvents, DispatchesOneMessageAndDropsQuit) {
  constexpr uintptr_t kWindow = 42;
  platform_RegisterWindowProc(kWindow, recordingProc);
  gDispatched.clear();
  // The quit message goes in first, so the first kor_DoEvents call must use itself up on it and
  // leave 0x0400 for the second.
  for (uint32_t message : {kMessageQuit, 0x0400u, 0x0401u, 0x0402u}) {
    platform_PostMessage({kWindow, message, 0, 0});
  }
  kor_DoEvents();  // the quit message: removed, not dispatched
  EXPECT_TRUE(gDispatched.empty());
  kor_DoEvents();
  EXPECT_EQ(gDispatched, std::vector<uint32_t>{0x0400});
  kor_DoEvents();
  kor_DoEvents();
  kor_DoEvents();  // empty queue: returns at once
  EXPECT_EQ(gDispatched, (std::vector<uint32_t>{0x0400, 0x0401, 0x0402}));
  platform_RegisterWindowProc(kWindow, nullptr);
}

// The adapters of this machine with a hardware address, in interface index order, as sysfs shows
// them.
std::vector<std::string> systemMacs() {
  // The map sorts by interface index, whatever order readdir delivers the names in.
  std::map<unsigned, std::string> byIndex;
  if (DIR* dir = opendir("/sys/class/net")) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == ".." || name == "lo") continue;
      std::ifstream file("/sys/class/net/" + name + "/address");
      std::string mac;
      // Six pairs of digits and five colons make 17 characters; adapters with no address, a longer
      // one or all zeros are passed over.
      if (!(file >> mac) || mac.size() != 17 || mac == "00:00:00:00:00:00") continue;
      for (char& c : mac) c = c == ':' ? '-' : static_cast<char>(std::toupper(c));
      byIndex[if_nametoindex(name.c_str())] = mac;
    }
    closedir(dir);
  }
  std::vector<std::string> macs;
  for (const auto& [index, mac] : byIndex) macs.push_back(mac);
  return macs;
}

TEST(MacAddress, FormatAndAdapterChoice) {
  const uint8_t address[6] = {0x02, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  char text[18];
  sysinfo_FormatMac(address, text);
  EXPECT_STREQ(text, "02-1A-2B-3C-4D-5E");

  // These calls must leave the text as it was. 0x203 belongs here because its low byte is 3, just
  // like the plain 3. They run before the skip below, so a machine without adapters checks them
  // too.
  for (int32_t index : {0, 3, 0x203}) {
    strcpy(text, "untouched");
    kor_GetMacAddress(index, text);
    EXPECT_STREQ(text, "untouched") << index;
  }
  const std::vector<std::string> macs = systemMacs();
  if (macs.empty()) GTEST_SKIP() << "this machine has no adapter with a hardware address";
  for (int32_t index : {1, 2, 0x101}) {
    strcpy(text, "untouched");
    kor_GetMacAddress(index, text);
    // The low byte counts from 1, so 0x101 picks the same adapter as 1. An index past the end gets
    // the last adapter: with one adapter, 2 gives min(1, 0) = 0. The skip above keeps macs.size()
    // - 1 from wrapping.
    const size_t wanted = std::min<size_t>((index & 0xFF) - 1, macs.size() - 1);
    EXPECT_EQ(std::string(text), macs[wanted]) << index;
  }
}

TEST_F(IdentityTest, RebootRestartsTheVirtualController) {
  BrixSimRebootRecord before{};
  brixsim_GetRebootRecord(&before);
  kor_Reboot();
  BrixSimRebootRecord after{};
  brixsim_GetRebootRecord(&after);
  // Compared with the count read beforehand, so the test needs no particular starting value.
  EXPECT_EQ(after.count, before.count + 1);
  EXPECT_EQ(after.lastCause, static_cast<uint32_t>(BRIXSIM_REBOOT_REQUEST));
}

}  // namespace
