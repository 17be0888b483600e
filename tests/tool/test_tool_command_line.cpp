// brix's command line: one number rule everywhere, usage errors with status 2 (and as JSON
// with --json), suggestions for mistyped commands, help and version.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "run_brix.h"

namespace {

struct NumberCase {
  std::vector<std::string> args;
  std::string expected;  // in stdout
};

// A leading zero is decimal, not octal, in brix's own arguments and in CLI11's options.
TEST(ToolNumbers, LeadingZerosAreDecimalEverywhere) {
  const NumberCase cases[] = {
      {{"mem", "read", "eeprom", "00010", "4"}, "0x0000A "},
      {{"mem", "read", "eeprom", "00019", "4"}, "0x00013 "},
      {{"do", "0", "010"}, "outputs 0x0A"},
      {{"do", "0", "0x0A"}, "outputs 0x0A"},
      {{"io", "do", "0", "--bit", "010", "--channels", "16"}, "outputs 0x0400"},
      {{"irq", "raise", "0", "--count", "010"}, "raised 10"},
  };
  for (const NumberCase& c : cases) {
    const BrixRun run = runBrix({c.args});
    EXPECT_EQ(run.status, 0) << c.args[0] << " " << run.err;
    EXPECT_NE(run.out.find(c.expected), std::string::npos) << run.out;
  }
}

// Signs, blanks and numbers beyond 64 bits are refused, not wrapped or trimmed.
TEST(ToolNumbers, SignsBlanksAndOverflowAreUsageErrors) {
  const std::vector<std::vector<std::string>> refused = {
      {"irq", "raise", "0", "--count", "-18446744073709551615"},
      {"irq", "raise", "0", "--count", " 12"},
      {"irq", "raise", "0", "--count", "99999999999999999999999"},
      {"do", "0", "--bit", "3", "--state", "7"},
      {"do", "0", "--bit", "3", "--state", "-7"},
      {"wdt", "enable", "0", "-1"},
      {"io", "ai", "5", "0", "--channels", "08x"},
  };
  for (const auto& args : refused) {
    const BrixRun run = runBrix({args});
    EXPECT_EQ(run.status, 2) << args.back() << ": " << run.out << run.err;
  }
  for (const char* text : {" 12", "-1", "12 ", "0x", "1e3"}) {
    const BrixRun run = runBrix({{"mem", "read", "sram", text, "1"}});
    EXPECT_EQ(run.status, 2) << text;
    EXPECT_NE(run.err.find("is not a 32-bit number"), std::string::npos) << run.err;
  }
}

TEST(ToolUsage, MistypedCommandsGetASuggestionAndStatus2) {
  const struct {
    std::vector<std::string> args;
    std::string hint;
  } cases[] = {
      {{"infoo"}, "did you mean 'info'"},
      {{"mem", "reed", "sram"}, "did you mean 'read'"},
      {{"uart", "lst"}, "did you mean 'list'"},
      {{"frobnicate"}, "brix has: info, scan"},
      {{"mem"}, "a command is needed: brix mem has: size, read, write"},
      {{"--bogus"}, "unknown option '--bogus'; brix needs a command: info, scan"},
      {{"mem", "-z"}, "unknown option '-z'; brix mem needs a command"},
  };
  for (const auto& c : cases) {
    const BrixRun run = runBrix({c.args});
    EXPECT_EQ(run.status, 2) << c.args[0];
    EXPECT_NE(run.err.find(c.hint), std::string::npos) << run.err;
  }
}

// Every kind of CLI11 error (missing, extra, invalid, excluded) exits 2, not 104..109.
TEST(ToolUsage, ParseErrorsExitWith2) {
  const std::vector<std::vector<std::string>> cases = {
      {"di"},
      {"di", "0", "1", "2"},
      {"di", "9"},
      {"mem", "write", "sram", "0", "-x", "00", "-i", "f"},
      {"info", "--no-such-option"},
      {"mem"},
  };
  for (const auto& args : cases) {
    const BrixRun run = runBrix({args});
    EXPECT_EQ(run.status, 2) << args[0] << ": " << run.err;
    EXPECT_NE(run.err.find("brix: "), std::string::npos) << run.err;
  }
}

TEST(ToolUsage, JsonErrorsAreJsonOnStdout) {
  const std::vector<std::vector<std::string>> cases = {
      {"--json", "infoo"},
      {"--json", "di", "9"},
      {"di", "6", "--json"},
      {"--json", "uart", "send", "COM77", "x"},
  };
  for (const auto& args : cases) {
    const BrixRun run = runBrix({args});
    EXPECT_NE(run.status, 0);
    const auto json = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << run.out;
    EXPECT_TRUE(json.contains("error")) << run.out;
    EXPECT_EQ(run.err, "");
  }
}

TEST(ToolUsage, VersionAndHelpShowWhatUsersLookFor) {
  const BrixRun version = runBrix({{"--version"}});
  EXPECT_EQ(version.status, 0);
  EXPECT_NE(version.out.find("brix "), std::string::npos) << version.out;
  EXPECT_NE(version.out.find("library "), std::string::npos) << version.out;

  const BrixRun help = runBrix({{"io", "ai", "--help"}});
  EXPECT_EQ(help.status, 0);
  // The channel count's default is the module's own: the help shows no number for it and names
  // it in words.
  EXPECT_NE(help.out.find("-c,--channels INT:INT in [0 - 32]\n"), std::string::npos)
      << "no default number: " << help.out;
  EXPECT_NE(help.out.find("known ones, else 8"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("--json"), std::string::npos) << "global options: " << help.out;
}

// One vocabulary: -t is the time-out, -c the channel count, -n a count of things, -k the
// checksum, wherever the command has them.
TEST(ToolUsage, ShortOptionsMeanOneThingInEveryCommand) {
  const std::vector<std::vector<std::string>> helps = {
      {"scan"},         {"io", "ai"},    {"io", "di"},   {"send"},
      {"uart", "send"}, {"uart", "bin"}, {"irq", "wait"}};
  for (auto args : helps) {
    args.push_back("--help");
    const BrixRun run = runBrix({args});
    EXPECT_EQ(run.out.find("-t,--t"), run.out.find("-t,--timeout")) << args[0] << run.out;
    EXPECT_EQ(run.out.find("-c,--"), run.out.find("-c,--channels")) << args[0];
    EXPECT_EQ(run.out.find("-n,--"), run.out.find("-n,--count")) << args[0];
    EXPECT_EQ(run.out.find("-s,--"), run.out.find("-s,--slot")) << args[0];
  }
}

}  // namespace
