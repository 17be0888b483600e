// brix di/do, io and scan against the built-in virtual controller: widths from the module,
// inputs read as inputs, addresses checked, failures explained.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "run_brix.h"

namespace {

// Runs the brix tool with one command line at a time and compares its exit status and printed text
// with what is expected. Most tests hand a table of rows to expectCases; the others call runBrix
// directly because they parse JSON or check that some text is absent. Rows that expect status 2
// hold arguments turned down for a bit, channel, address or missing port. A row may carry an
// environment, which here points BRIX_SIM at a description written by the test.
struct OutputCase {
  std::vector<std::string> args;
  int status;
  std::string expected;  // in stdout (status 0) or stderr
  BrixCall::Environment env = {};
};

// The checks are EXPECTs, so one bad row does not hide the rows after it. They all fail at the
// same source line, which is why the message carries the joined arguments.
void expectCases(const std::vector<OutputCase>& cases) {
  for (const OutputCase& c : cases) {
    const BrixRun run = runBrix({c.args, c.env});
    std::string line;
    for (const std::string& arg : c.args) line += arg + " ";
    EXPECT_EQ(run.status, c.status) << line << run.err;
    // The stream follows the expected status, not the actual one, so an error message that lands
    // in stdout fails its row.
    const std::string& where = c.status == 0 ? run.out : run.err;
    EXPECT_NE(where.find(c.expected), std::string::npos) << line << "\n" << run.out << run.err;
  }
}

TEST(ToolDigital, ParallelModulesShowTheirOwnWidthAndRefuseWhatDoesNotFit) {
  // 0x5A is 0101 1010, which gives bits 0..7 as 0 1 0 1 1 0 1 0. 0x1FF needs nine bits, so slot 0
  // refuses it with or without -c 8, while slot 1 takes it and prints four digits. With -c 4 only
  // bits 0..3 remain, so bit 7 is refused although the module has it.
  expectCases({
      {{"di", "0"}, 0, "inputs 0x5A\nbits 0..7 0 1 0 1 1 0 1 0\n"},
      {{"di", "1"}, 0, "bits 0..15 "},
      {{"di", "2"}, 0, "inputs 0x80000001\nbits 0..31 "},
      {{"do", "0", "0x1FF", "-c", "8"}, 2, "0x1FF does not fit 8 outputs"},
      {{"do", "0", "0x1FF"}, 2, "does not fit 8 outputs"},
      {{"do", "0", "--bit", "9"}, 2, "bit 9 is beyond the 8 outputs (bits 0..7)"},
      {{"do", "0", "--bit", "7", "-c", "4"}, 2, "bit 7 is beyond the 4 outputs"},
      {{"io", "do", "0", "--bit", "9"}, 2, "bit 9 is beyond the 8 outputs"},
      {{"io", "do", "4097", "--bit", "12", "--port", "COM8"}, 2, "bit 12 is beyond the 8 outputs"},
      {{"do", "1", "0x1FF"}, 0, "outputs 0x01FF"},
      {{"di", "6"}, 1, "slot 6 is empty"},
      {{"do", "6", "1"}, 1, "slot 6 is empty"},
      {{"di", "3"}, 1, "SX module"},
  });
}

// The SX module in slot 3 has 16 inputs (0x00A5) and 16 outputs (0): its answer to the input
// read carries the outputs first.
TEST(ToolIo, InputReadsShowTheInputsOfModulesWithOutputs) {
  // Addresses from 4096 up mean a module on a serial line and need --port: 4097 is 4096 + 1,
  // module 0x01. The 0x1FF row passes only if slot 1 counts as more than 8 outputs.
  expectCases({
      {{"io", "di", "3"}, 0, "slot 3 inputs 0x00A5"},
      {{"io", "di", "4097", "--port", "COM8"}, 0, "inputs 0x0F"},
      {{"io", "di", "0"}, 0, "slot 0 inputs 0x5A"},
      // Counts default to the module's own: 16 outputs here, 16 and 16 on the SX module.
      {{"io", "do", "1", "0x1FF"}, 0, "slot 1 outputs 0x01FF"},
      {{"io", "dio", "3"}, 0, "slot 3 inputs 0x00A5 outputs 0x0000"},
  });
  // JSON carries the inputs as a number, so the check compares values and not the padded text
  // 0x00A5.
  const BrixRun json = runBrix({{"--json", "io", "di", "3"}});
  EXPECT_EQ(nlohmann::json::parse(json.out).at("inputs"), 0xA5);
}

// The one-channel commands take the module's count too: inputs for ai and dicnt, outputs for ao.
TEST(ToolIo, ChannelCommandsTakeTheModulesChannelCount) {
  const TempDir dir;
  // Sixteen inputs make channel 9 valid only when the count comes from the module; a fixed count
  // of 8 would refuse it.
  const std::string wide = dir.write("ai16.toml",
                                     "[[slots]]\nslot = 3\nmodule = \"sx\"\n"
                                     "kind = \"analog_input\"\ninput_count = 16\n");
  // Channels count from 0, so 16 is the first one beyond sixteen and 4 the first beyond four. The
  // line starting with 15 shows that --all reached the last channel. An explicit -c 8 wins over
  // the module's 16, so channel 9 is then refused.
  expectCases({
      {{"io", "dicnt", "3", "10"}, 0, "slot 3 input 10 count 0"},
      {{"io", "dicnt", "3", "16"}, 2, "beyond the module's 16 channels"},
      {{"io", "ao", "4099", "4", "--port", "COM8"}, 2, "beyond the module's 4 channels"},
      {{"io", "ai", "3", "9"}, 0, "slot 3 channel 9 ", {{"BRIX_SIM", wide}}},
      {{"io", "ai", "3", "--all"}, 0, "\n15: 0\n", {{"BRIX_SIM", wide}}},
      {{"io", "ai", "3", "9", "-c", "8"},
       2,
       "beyond the module's 8 channels",
       {{"BRIX_SIM", wide}}},
  });
}

TEST(ToolIo, AddressesAreCheckedAndFailuresExplained) {
  // 4102 is 4096 + 6, hence module 0x06 in the message. COM numbers start at 1 and ttyS numbers at
  // 0, so COM77 is ttyS76.
  expectCases({
      {{"io", "ai", "4098", "0"}, 2, "give --port"},
      {{"io", "do", "5000", "1", "--port", "COM8"}, 2, "address 5000 is out of range"},
      {{"io", "do", "8", "1"}, 2, "out of range"},
      {{"io", "ai", "5", "20"}, 2, "beyond the module's 8 channels"},
      {{"io", "ai", "4102", "0", "--port", "COM8", "-t", "20"},
       1,
       "the virtual controller has no module at remote module 0x06 on COM8"},
      {{"io", "di", "6"}, 1, "slot 6 is empty"},
      {{"io", "di", "4097", "--port", "COM8,9600,N,8,1", "-t", "30"},
       1,
       "the module understands only 115200 baud without checksums; the port has 9600 baud"},
      // uart_Open reads a run of commas as one separator, and so does the hint.
      {{"io", "di", "4097", "--port", "COM8,,9600", "-t", "30"}, 1, "the port has 9600 baud"},
      {{"io", "di", "4097", "--port", ",COM8,,9600", "-t", "30"},
       1,
       "remote module 0x01 on COM8: Uart response error! (0x14003); the module understands"},
      {{"io", "di", "4097", "--port", "COM8", "-k", "-t", "30"}, 1, "with checksums"},
      {{"uart", "send", "COM77", "x"}, 1, "Uart open filed! (0x14006); COM77 is /dev/ttyS76"},
      {{"io", "ai", "4098", "0", "--port", "COM77"}, 1, "COM77 is /dev/ttyS76"},
      {{"wdt", "enable", "0", "64"}, 1, "valid times: board: count 0..63"},
  });
}

// A refusal raised before anything is sent gets no hint about silent modules. A raw read of
// a module that answers in engineering units is a reply error: "+01.250" is no raw reading.
TEST(ToolIo, OnlyFailedExchangesGetTheReplyHint) {
  const BrixRun refused = runBrix({{"io", "ao", "4099", "0", "1e10", "--port", "COM8"}});
  EXPECT_EQ(refused.status, 1);
  // A hint follows the code after a semicolon, so a newline right behind the code shows that none
  // was added.
  EXPECT_NE(refused.err.find("(0x15007)\n"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.err.find("no accepted reply"), std::string::npos) << refused.err;
  const BrixRun engineering = runBrix({{"io", "ai", "5", "0", "--raw"}});
  EXPECT_EQ(engineering.status, 1);
  EXPECT_NE(engineering.err.find("(0x14003); no accepted reply from slot 5"), std::string::npos)
      << engineering.err;
}

TEST(ToolIo, JsonRecordsNameTheChannel) {
  const TempDir dir;
  // With raw = true the module answers in raw readings, which --raw needs; only the last case uses
  // this description.
  const BrixCall::Environment raw = {
      {"BRIX_SIM", dir.write("raw.toml",
                             "[[slots]]\nslot = 5\nmodule = \"sx\"\nkind = \"analog_input\"\n"
                             "input_count = 8\nraw = true\nanalog = [0.0, 5.0]\n")}};
  // No expected channel is 0, so a record that always said 0 would fail.
  const struct {
    std::vector<std::string> args;
    int channel;
    BrixCall::Environment env = {};
  } cases[] = {
      {{"--json", "io", "cnt", "4100", "1", "--port", "COM8"}, 1},
      {{"--json", "io", "cnt", "4100", "1", "--port", "COM8", "--overflow"}, 1},
      {{"--json", "io", "dicnt", "3", "2"}, 2},
      {{"--json", "io", "ai", "5", "1", "--raw"}, 1, raw},
  };
  for (const auto& c : cases) {
    const BrixRun run = runBrix({c.args, c.env});
    // An ASSERT, because parse throws on output that is not JSON.
    ASSERT_EQ(run.status, 0) << c.args[2] << run.err;
    EXPECT_EQ(nlohmann::json::parse(run.out).at("channel"), c.channel) << run.out;
    if (!c.env.empty()) {
      EXPECT_TRUE(nlohmann::json::parse(run.out).contains("raw")) << run.out;
    }
  }
}

TEST(ToolScan, LineScanTakesARangeAndShowsHexAndUnifiedAddresses) {
  // The bounds are given once in hex and once in decimal, and both ends are scanned. Module 0x03
  // answers on COM8 in other tests (address 4099), so its absence here shows that --last ends the
  // scan.
  const BrixRun run =
      runBrix({{"scan", "--port", "COM8", "--first", "0x01", "--last", "2", "-t", "20"}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("0x01     4097"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("0x02     4098"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("0x03"), std::string::npos) << run.out;

  // Finding nothing is a result and not a failure: the status stays 0 and the text points to the
  // baud rate.
  const BrixRun empty =
      runBrix({{"scan", "--port", "COM8", "--first", "0x10", "--last", "0x11", "--timeout", "10"}});
  EXPECT_EQ(empty.status, 0);
  EXPECT_NE(empty.out.find("no module answered at 0x10..0x11"), std::string::npos) << empty.out;
  EXPECT_NE(empty.out.find("baud rate"), std::string::npos);

  // A range that runs backwards is refused, and so is 256, the first number that does not fit in
  // one byte.
  EXPECT_EQ(runBrix({{"scan", "--port", "COM8", "--first", "5", "--last", "4"}}).status, 2);
  EXPECT_EQ(runBrix({{"scan", "--port", "COM8", "--last", "256"}}).status, 2);
}

}  // namespace
