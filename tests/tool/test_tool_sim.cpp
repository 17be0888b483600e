// brix sim set and get on the virtual controller of one brix run: what get shows of the built-in
// controller, that set reports what the model holds afterwards, and the arguments both refuse;
// the names and panel addresses of --attach and sim serve.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "run_brix.h"

namespace {

// Runs brix with --json put before args and returns its parsed output. A nonzero exit is recorded
// without ending the test. The failure text reads args[2], so callers must pass at least three
// arguments.
nlohmann::json runJson(const std::vector<std::string>& args) {
  std::vector<std::string> line{"--json"};
  line.insert(line.end(), args.begin(), args.end());
  const BrixRun run = runBrix({line});
  EXPECT_EQ(run.status, 0) << args[2] << ": " << run.err << run.out;
  // With exceptions off, output that is no JSON comes back as a discarded value instead of
  // throwing. Such a value contains no field, so the check in expectFields then fails and names
  // the case.
  return nlohmann::json::parse(run.out, nullptr, false);
}

// One brix run and the single field checked in its answer. Several fields of one answer take
// several cases, each with a run of its own.
struct FieldCase {
  std::vector<std::string> args;
  std::string pointer;  // a JSON pointer into the document
  // The JSON type picks the comparison: 5.123 is compared with a tolerance, 16 or "parallel"
  // exactly. Write a measured value with a decimal point to get the tolerance.
  nlohmann::json expected;
};

void expectFields(const std::vector<FieldCase>& cases) {
  for (const FieldCase& c : cases) {
    const nlohmann::json json = runJson(c.args);
    const nlohmann::json::json_pointer pointer(c.pointer);
    // This must come before json[pointer]: on a const document, looking up a missing key is
    // undefined. A failure here leaves expectFields and skips the remaining cases, but the calling
    // test goes on.
    ASSERT_TRUE(json.contains(pointer)) << c.args[2] << " lacks " << c.pointer << ": " << json;
    if (c.expected.is_number_float()) {
      EXPECT_NEAR(json[pointer].get<double>(), c.expected.get<double>(), 1e-4) << c.args[2];
    } else {
      EXPECT_EQ(json[pointer], c.expected) << c.args[2] << " " << c.pointer;
    }
  }
}

// The built-in controller as docs/virtual-controller.md describes it.
TEST(ToolSimGet, ShowsTheBuiltInControllersModels) {
  // Small numbers address slots; remote modules are 4096 plus their module address and need a
  // port, so 4097 is module 1 on COM8. The SRAM case at 0x7FFFE gives no length and gets 2, the
  // bytes left up to the last address, 0x7FFFF.
  expectFields({
      {{"sim", "get", "do", "0"}, "/module", "parallel"},
      {{"sim", "get", "do", "0"}, "/channels", 8},
      {{"sim", "get", "do", "3"}, "/channels", 16},
      {{"sim", "get", "module", "3"}, "/com", 0},
      {{"sim", "get", "module", "3"}, "/inputs", 0x00A5},
      {{"sim", "get", "module", "3"}, "/inputCounts", nlohmann::json(std::vector<int>(16, 0))},
      {{"sim", "get", "module", "4097", "-p", "COM8"}, "/inputs", 0x0F},
      {{"sim", "get", "module", "4098", "--port", "COM8"}, "/analog/0", 5.123},
      {{"sim", "get", "module", "4099", "-p", "COM8"}, "/kind", "analog_output"},
      {{"sim", "get", "module", "4100", "-p", "COM8"}, "/counters/1/value", 0xABCD},
      {{"sim", "get", "module", "4100", "-p", "COM8"}, "/counters/1/overflow", false},
      {{"sim", "get", "module", "4100", "-p", "COM8"}, "/fault", "none"},
      {{"sim", "get", "mem", "eeprom", "0x10", "4"}, "/data", "FFFFFFFF"},
      {{"sim", "get", "mem", "sram", "0x7FFFE"}, "/length", 2},
      {{"sim", "get", "reboots"}, "/lastCause", "none"},
      {{"sim", "get", "wdt"}, "/board/running", false},
      {{"sim", "get", "irq"}, "/slots/4/raised", 0},
      {{"sim", "get", "backplane"}, "/eoiCount", 0},
  });
  // Without --json the dump is text. 64 bytes make four equal rows of 16: the first is printed,
  // 0x10 and 0x20 shrink to one "*", and the last is printed although it repeats, so the end of
  // the block stays visible.
  const BrixRun dump = runBrix({{"sim", "get", "mem", "sram", "0", "64"}});
  EXPECT_EQ(dump.out,
            "0x00000  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  ................\n*\n"
            "0x00030  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  ................\n");
}

// What set reports comes from the model after the change, not from the command line.
TEST(ToolSimSet, ReportsWhatTheModelHoldsAfterwards) {
  // Numbers may be given in hex and come back as plain JSON numbers: 0x10 is reported as 16. The
  // value -12.5 must be taken as a number despite its leading dash, and ai accepts the analog
  // output module 4099 as well as the input module 4098.
  expectFields({
      {{"sim", "set", "di", "3", "0x1234"}, "/inputs", 0x1234},
      {{"sim", "set", "di", "4097", "0xF0", "-p", "COM8"}, "/inputs", 0xF0},
      {{"sim", "set", "di", "0", "0x3C"}, "/module", "parallel"},
      {{"sim", "set", "ai", "4098", "3", "-12.5", "-p", "COM8"}, "/value", -12.5},
      {{"sim", "set", "ai", "4099", "1", "2.25", "-p", "COM8"}, "/value", 2.25},
      {{"sim", "set", "cnt", "4100", "2", "9", "--overflow", "-p", "COM8"}, "/overflow", true},
      {{"sim", "set", "cnt", "4100", "2", "0x10", "-p", "COM8"}, "/value", 16},
      {{"sim", "set", "fault", "5", "over_long"}, "/fault", "over_long"},
      {{"sim", "set", "irq", "4", "--type", "2"}, "/pending", true},
      {{"sim", "set", "rotary", "15"}, "/rotarySwitch", 15},
      {{"sim", "set", "serial-number", "01D3A4B5C6E7F8"}, "/serialNumber", "01D3A4B5C6E7F8"},
      {{"sim", "set", "serial-number-fault", "absent", "--bad-crc", "3"}, "/badCrcReads", 3},
  });
}

// Values lie just past a limit where there is one: 0x1FF needs nine bits where slot 0 has 8
// inputs, 0x10000 needs 17 where slot 3 has 16, and the serial number has 15 digits where the set
// test above passes 14.
TEST(ToolSimSet, RefusesWhatNamesNoModelOrNoValue) {
  const struct {
    std::vector<std::string> args;
    // 2 stands for arguments refused as such, including a channel or bit the addressed module does
    // not have. 1 stands for a well-formed request that the controller cannot meet: an empty slot,
    // a module of the wrong kind, or a memory block that runs past the end.
    int status;
    // A part of the error text, so the wording around it may change. For 4102 it also pins how the
    // address is split: 4102 - 4096 = 6, shown as 0x06.
    std::string message;
  } cases[] = {
      {{"set", "di", "8", "1"}, 2, "address 8 is out of range"},
      {{"set", "di", "4098", "1"}, 2, "give --port COMn"},
      {{"set", "di", "4098", "1", "-p", "LPT1"}, 2, "names no COM port"},
      {{"set", "di", "0", "0x1FF"}, 2, "does not fit 8 inputs"},
      {{"set", "di", "3", "0x10000"}, 2, "does not fit 16 inputs"},
      {{"set", "di", "6", "1"}, 1, "slot 6 is empty"},
      {{"set", "di", "4102", "1", "-p", "COM8"}, 1, "no module at remote module 0x06 on COM8"},
      {{"set", "di", "4098", "1", "-p", "COM8"}, 1, "is analog_input"},
      {{"set", "ai", "0", "0", "1"}, 1, "slot 0 holds a parallel-bus module"},
      {{"set", "ai", "4098", "8", "1", "-p", "COM8"}, 2, "channel 8 is out of range"},
      {{"set", "ai", "4099", "4", "1", "-p", "COM8"}, 2, "has 4 (0..3)"},
      {{"set", "ai", "4098", "0", "nan", "-p", "COM8"}, 2, "not a decimal number"},
      {{"set", "cnt", "4100", "4", "1", "-p", "COM8"}, 2, "counter 4 is out of range"},
      {{"set", "cnt", "4100", "0", "-1", "-p", "COM8"}, 2, "not a 32-bit number"},
      {{"set", "fault", "3", "slow"}, 2, "not in {none,silence,wrong_ack"},
      {{"set", "rotary", "16"}, 2, "not in range 0 to 15"},
      {{"set", "dip", "0x100"}, 2, "not in range 0 to 255"},
      {{"set", "slot-code", "010"}, 2, "not in range 0 to 7"},
      {{"set", "eeprom-fault", "busy"}, 2, "not in {none,absent,data_stuck_low,stay_busy}"},
      {{"set", "serial-number", "01D3A4B5C6E7F8B"}, 2, "is no serial number"},
      {{"get", "do", "4098", "-p", "COM8"}, 1, "needs a module of kind digital"},
      {{"get", "module", "1"}, 1, "slot 1 holds a parallel-bus module"},
      {{"get", "mem", "sram", "0x7FFFF", "2"}, 1, "2 bytes at 0x7FFFF do not fit"},
      {{"get", "mem", "flash"}, 2, "not in {sram,eeprom}"},
      {{"get"}, 2, "a command is needed: brix sim get has: do, module"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"sim"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const BrixRun run = runBrix({args});
    EXPECT_EQ(run.status, c.status) << c.args[1] << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args[1] << ": " << run.err;
  }
}

// With --json the error is a member of the document on standard output, so this test reads out
// where the refusals above read err.
TEST(ToolSimStatus, FailsWhereNoControllerIsServed) {
  const BrixRun run = runBrix({{"--json", "sim", "status"}});
  EXPECT_EQ(run.status, 1);
  const auto json = nlohmann::json::parse(run.out, nullptr, false);
  ASSERT_TRUE(json.contains("error")) << run.out;
  EXPECT_NE(json["error"].get<std::string>().find("not attached to a served virtual controller"),
            std::string::npos);
}

// A name becomes a folder of the runtime directory: nothing that could leave it gets through.
TEST(ToolSimServe, RefusesBadNamesAndPanelAddressesBeforeServing) {
  // Each entry breaks one rule: a missing value, a path separator or "..", a leading dash or dot,
  // a space, or 65 characters. Among the panel addresses, 65536 is one above the highest TCP port,
  // ::1:8080 does not show where the IPv6 address ends, and http is a service name instead of a
  // port number.
  const std::vector<std::vector<std::string>> refused = {
      {"--attach"},
      {"--attach", "../x", "info"},
      {"--attach=a/b", "info"},
      {"--attach", "-x", "info"},
      {"--attach", ".hidden", "info"},
      {"--attach", std::string(65, 'a'), "info"},
      {"sim", "serve", "--name", ".."},
      {"sim", "serve", "--name", "rig rig"},
      {"sim", "serve", "--panel", "65536"},
      {"sim", "serve", "--panel", ":8080"},
      {"sim", "serve", "--panel", "::1:8080"},
      {"sim", "serve", "--panel", "[]:8080"},
      {"sim", "serve", "--panel", "[127.0.0.1:8080"},
      {"sim", "serve", "--panel", "localhost:http"},
  };
  for (const auto& args : refused) {
    const BrixRun run = runBrix({args});
    // Only the status is checked, not the wording. The last argument labels a failure, which for
    // most --attach entries is just "info".
    EXPECT_EQ(run.status, 2) << args.back() << ": " << run.err << run.out;
  }
}

}  // namespace
