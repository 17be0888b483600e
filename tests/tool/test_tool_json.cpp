// Every command's --json output is one JSON document with the fields that docs/brix.md
// promises; field names are part of the tool's interface.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "run_brix.h"

namespace {

// Runs brix with --json and checks that stdout parses as one document holding the expected keys.
// The large table looks only at the presence of keys; the smaller tests after it check values or
// exact text: fault echoes, failed commands, bytes that are not UTF-8 and the printing of floats.
// The last test turns to the plain summary of sim check and compares one point of it with the JSON
// form.
struct JsonCase {
  std::vector<std::string> args;
  std::vector<std::string> fields;
};

TEST(ToolJson, EveryCommandPrintsItsDocumentedFields) {
  const TempDir dir;
  const std::string description =
      dir.write("c.toml", "[[slots]]\nslot = 0\nmodule = \"parallel\"\nid = 0x03\n");
  // The listed fields are a minimum: a further key in the output passes, a missing or renamed one
  // fails. The empty list for uart list asks only for status 0 and a document that parses. The irq
  // wait row raises its own interrupt with --raise, so it does not depend on another process to
  // end the wait.
  const std::vector<JsonCase> cases = {
      {{"info"},
       {"slots", "backplane", "dipSwitch", "serialNumber", "rotarySwitch", "sdkVersion",
        "cpuVersion", "osVersion", "macAddresses", "batteriesGood"}},
      {{"scan"}, {"slots"}},
      {{"scan", "--port", "COM8", "--last", "1", "-t", "20"}, {"port", "first", "last", "modules"}},
      {{"di", "0"}, {"slot", "inputs", "channels"}},
      {{"do", "0", "5"}, {"slot", "outputs", "channels", "latched"}},
      {{"io", "do", "3", "1", "-c", "16"}, {"address", "outputs"}},
      {{"io", "di", "3"}, {"address", "inputs", "channels", "outputsKnown"}},
      {{"io", "dio", "3", "--inputs", "16", "--outputs", "16"}, {"address", "inputs", "outputs"}},
      {{"io", "latch", "3", "--inputs", "16", "--outputs", "16"},
       {"address", "selector", "inputs", "outputs"}},
      {{"io", "latch", "3", "--clear"}, {"address", "cleared"}},
      {{"io", "dicnt", "3", "1"}, {"address", "channel", "count"}},
      {{"io", "dicnt", "3", "1", "--clear"}, {"address", "channel", "cleared"}},
      {{"io", "ai", "5", "0"}, {"address", "channel", "value"}},
      {{"io", "ai", "5", "--all"}, {"address", "values", "code"}},
      {{"io", "ao", "4099", "1", "2.5", "--port", "COM8", "-c", "4"},
       {"address", "channel", "value"}},
      {{"io", "cnt", "4100", "0", "--port", "COM8"}, {"address", "channel", "count"}},
      {{"io", "cnt", "4100", "0", "--port", "COM8", "--clear"}, {"address", "channel", "cleared"}},
      {{"send", "--slot", "3", "$00M"}, {"command", "reply", "accepted"}},
      {{"uart", "list"}, {}},
      {{"uart", "send", "COM8", "$01M"}, {"command", "reply"}},
      {{"uart", "bin", "COM8", "00"}, {"sent", "reply"}},
      {{"mem", "size"}, {"sram", "eeprom"}},
      {{"mem", "read", "eeprom", "0", "2"}, {"memory", "address", "length", "data"}},
      {{"mem", "read", "eeprom", "0", "2", "-o", dir.file("out.bin")},
       {"memory", "address", "length", "output"}},
      {{"mem", "write", "sram", "0", "-x", "00", "--volatile"},
       {"memory", "address", "length", "persistent", "file"}},
      {{"irq", "raise", "0"}, {"slot", "type", "raised", "pending", "delivered"}},
      {{"irq", "wait", "4", "--raise", "1", "-t", "2000"},
       {"slot", "type", "count", "elapsedMs", "timedOut"}},
      {{"wdt", "status"}, {"board", "superio", "virtualController"}},
      {{"wdt", "enable", "1", "30"}, {"watchdog", "enabled", "time"}},
      {{"wdt", "time", "1", "20"}, {"watchdog", "time"}},
      {{"wdt", "disable", "0"}, {"watchdog", "enabled"}},
      {{"sim", "check", description}, {"file", "valid", "slots", "sxCom", "lines", "memories"}},
      {{"sim", "set", "di", "0", "1"}, {"address", "module", "inputs", "channels"}},
      {{"sim", "set", "ai", "5", "0", "1.5"}, {"address", "channel", "value"}},
      {{"sim", "set", "cnt", "4100", "0", "1", "-p", "COM8"},
       {"address", "counter", "value", "overflow"}},
      {{"sim", "set", "fault", "3", "none"}, {"address", "fault"}},
      {{"sim", "set", "dip", "1"}, {"dipSwitch"}},
      {{"sim", "set", "rotary", "1"}, {"rotarySwitch"}},
      {{"sim", "set", "battery", "0"}, {"batteryPort"}},
      {{"sim", "set", "slot-code", "7"}, {"slotCode"}},
      {{"sim", "set", "version", "1"}, {"backplaneVersion"}},
      {{"sim", "set", "irq", "4"}, {"slot", "type", "raised", "pending", "delivered"}},
      {{"sim", "set", "eeprom-fault", "none"}, {"faults"}},
      {{"sim", "set", "serial-number-fault", "none"}, {"faults", "badCrcReads"}},
      {{"sim", "get", "do", "0"}, {"address", "module", "outputs", "channels"}},
      {{"sim", "get", "module", "3"},
       {"address", "com", "kind", "inputCount", "outputCount", "checksum", "baudRate", "commands",
        "fault", "inputs", "outputs", "latchedOn", "latchedOff", "inputCounts"}},
      {{"sim", "get", "mem", "sram", "0", "1"}, {"memory", "address", "length", "data"}},
      {{"sim", "get", "wdt"}, {"board", "superio", "oemRequests", "clock"}},
      {{"sim", "get", "reboots"}, {"count", "lastCause", "lastTimeMs", "nowMs"}},
      {{"sim", "get", "irq"}, {"slots"}},
      {{"sim", "get", "backplane"},
       {"slotSelect", "retrigger", "dipWrite", "enable", "mask", "eoiCount"}},
  };
  for (const JsonCase& c : cases) {
    // The global option goes in front of the command, so the rows leave it out.
    std::vector<std::string> args{"--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const BrixRun run = runBrix({args});
    std::string line;
    for (const std::string& arg : c.args) line += arg + " ";
    EXPECT_EQ(run.status, 0) << line << run.err << run.out;
    // The false argument turns parse exceptions off, and bad text gives a discarded value instead.
    // Text after the first document is a syntax error too, so a command that printed two documents
    // would fail here.
    const auto json = nlohmann::json::parse(run.out, nullptr, false);
    // Ends the whole test at the first unreadable output, so the rows after it do not run.
    ASSERT_FALSE(json.is_discarded()) << line << run.out;
    for (const std::string& field : c.fields) {
      EXPECT_TRUE(json.contains(field)) << line << "lacks " << field << ": " << run.out;
    }
  }
}

// The chip-fault commands echo the fault under the state document's own keys.
TEST(ToolJson, ChipFaultsEchoTheStateKeys) {
  // The command's name and the key differ: serial-number-fault must come back under serialNumber.
  const struct {
    std::vector<std::string> args;
    const char* chip;
    const char* fault;
  } cases[] = {
      {{"sim", "set", "eeprom-fault", "absent"}, "eeprom", "absent"},
      {{"sim", "set", "serial-number-fault", "shorted", "--bad-crc", "2"},
       "serialNumber",
       "shorted"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const BrixRun run = runBrix({args});
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    const auto json = nlohmann::json::parse(run.out, nullptr, false);
    // Also catches failed parsing, since a discarded value is no object. It has to come before
    // value(), which throws on anything but an object.
    ASSERT_TRUE(json.is_object()) << run.out;
    // Compares the whole faults object, so a second chip listed in it would fail as well. The
    // inner braces form a key and value pair, giving for example {"eeprom": "absent"}. If faults
    // is missing, the null default makes the comparison fail without an exception.
    EXPECT_EQ(json.value("faults", nlohmann::json()), nlohmann::json({{c.chip, c.fault}}))
        << run.out;
  }
}

// A command whose result is also a failure prints one document: its record and the error.
TEST(ToolJson, AFailedResultIsOneDocumentWithTheRecordAndTheError) {
  // Nothing raises an interrupt in slot 3, so the wait runs out after its short time. In both
  // cases the named field belongs to the command's ordinary record, which must still be there when
  // the status is 1.
  const struct {
    std::vector<std::string> args;
    std::string field;
  } cases[] = {
      {{"--json", "irq", "wait", "3", "-t", "50"}, "timedOut"},
      {{"--json", "send", "--slot", "3", "#00ZZ"}, "accepted"},
  };
  for (const auto& c : cases) {
    const BrixRun run = runBrix({c.args});
    EXPECT_EQ(run.status, 1) << c.args[1];
    // An error printed as a document of its own after the record would make this parse fail.
    const auto json = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << run.out;
    EXPECT_TRUE(json.contains("error")) << run.out;
    EXPECT_TRUE(json.contains(c.field)) << run.out;
  }
}

// Outside text (here a path) may hold bytes that are no UTF-8: the document still prints, with
// U+FFFD in their place.
TEST(ToolJson, BytesThatAreNoUtf8PrintAsReplacementCharacters) {
  // The byte FF cannot occur in UTF-8, and the JSON library's default dump throws on such text.
  // The hex escape ends at the dot; a letter from a to f or a digit in its place would be read as
  // part of the escape.
  const BrixRun run = runBrix({{"--json", "sim", "check", "/nonexistent/\xFF.toml"}});
  EXPECT_EQ(run.status, 1) << run.err;
  const auto json = nlohmann::json::parse(run.out, nullptr, false);
  ASSERT_FALSE(json.is_discarded()) << run.out;
  // EF BF BD is U+FFFD in UTF-8. The rest of the path must come through unchanged around it.
  EXPECT_NE(json.value("error", "").find("/nonexistent/\xEF\xBF\xBD.toml"), std::string::npos)
      << run.out;
}

// A float prints as its shortest text, not with the noise of its double (5.123000144958496).
TEST(ToolJson, FloatsPrintInTheirShortestForm) {
  // The texts are compared as printed, because parsing would hide how many digits were written.
  // Each one includes what follows the number, a newline or a comma, so 5.123000144958496 cannot
  // match 5.123.
  const struct {
    std::vector<std::string> args;
    std::string text;
  } cases[] = {
      {{"--json", "io", "ai", "4098", "0", "--port", "COM8"}, "\"value\": 5.123\n"},
      {{"--json", "sim", "get", "module", "4098", "-p", "COM8"}, "5.123,\n"},
      {{"--json", "sim", "set", "ai", "4098", "1", "0.1", "-p", "COM8"}, "\"value\": 0.1\n"},
  };
  for (const auto& c : cases) {
    const BrixRun run = runBrix({c.args});
    EXPECT_EQ(run.status, 0) << c.args[2] << run.err;
    EXPECT_NE(run.out.find(c.text), std::string::npos) << run.out;
  }
}

TEST(ToolSim, CheckSummarisesSlotsLinesAndMemories) {
  const TempDir dir;
  // Each part of the description feeds one expected line. The module at 0x21 names no counts and
  // is listed with 8 inputs and 8 outputs, the eeprom is left out and so stays in memory, and with
  // only a parallel module in the slots there is no SX line.
  const std::string description =
      dir.write("c.toml",
                "[[slots]]\nslot = 2\nmodule = \"parallel\"\nid = 0x0F\n"
                "[[lines]]\ncom = 12\n[[lines.modules]]\naddress = 0x21\nkind = \"digital\"\n"
                "[sram]\nfile = \"" +
                    dir.file("sram.bin") + "\"\n");
  const BrixRun run = runBrix({{"sim", "check", description}});
  EXPECT_EQ(run.status, 0) << run.err;
  // Each element is spelled as a std::string because a braced list in a range for needs one common
  // type; the last is one already through the concatenation.
  for (const std::string& expected :
       {std::string("2: parallel id 0x0F (16 in, 16 out)"), std::string("COM12:"),
        std::string("0x21 (digital, 8 in, 8 out"), std::string("eeprom: in memory only"),
        std::string("SX line: none (no SX module)"), "sram: kept in " + dir.file("sram.bin")}) {
    EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
  }
  // The JSON form of "SX line: none" is a null under sxCom. at() throws when the key is missing,
  // so leaving the key out does not pass for null.
  EXPECT_TRUE(nlohmann::json::parse(runBrix({{"--json", "sim", "check", description}}).out)
                  .at("sxCom")
                  .is_null());
}

}  // namespace
