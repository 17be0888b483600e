// brix mem: writes are reported as done only where they last, files are checked before reading
// and after writing, "-" is stdin and stdout, dumps squeeze repeated lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "run_brix.h"

namespace {

// Runs brix mem read and write and checks what is reported against what really ends up in files,
// stdout and memory. Writes are tried without an image file, with --volatile and with a configured
// image that is read back afterwards. The remaining tests cover failing output, inputs too large
// for the memory, "-" as a stream, and the layout of dumps.
constexpr uint64_t kFourGiBAndFour = (uint64_t{1} << 32) + 4;

TEST(ToolMemory, WriteWithoutAnImageFileIsRefusedUnlessVolatile) {
  // Hex bytes may be written with spaces, as here, or without, as below.
  const BrixRun refused = runBrix({{"mem", "write", "eeprom", "0", "-x", "DE AD"}});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("lost when brix exits"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.out, "");

  const BrixRun asked =
      runBrix({{"--json", "mem", "write", "eeprom", "0", "-x", "DEAD", "--volatile"}});
  EXPECT_EQ(asked.status, 0) << asked.err;
  const auto json = nlohmann::json::parse(asked.out);
  EXPECT_EQ(json.at("persistent"), false);
  // at throws if the key is missing, so the record must name the file even when there is none, as
  // null.
  EXPECT_TRUE(json.at("file").is_null());
  const BrixRun text = runBrix({{"mem", "write", "sram", "0", "-x", "00", "--volatile"}});
  EXPECT_NE(text.out.find("1 byte written at 0x00000 (kept in memory only"), std::string::npos)
      << text.out;
}

TEST(ToolMemory, WriteIntoAnImageFileIsSavedBeforeItIsReported) {
  const TempDir dir;
  const std::string image = dir.file("eeprom.bin");
  const std::string description = dir.write("c.toml", "[eeprom]\nfile = \"" + image + "\"\n");
  const BrixRun run = runBrix(
      {{"--json", "mem", "write", "eeprom", "0x10", "-x", "C0FFEE"}, {{"BRIX_SIM", description}}});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json.at("persistent"), true);
  EXPECT_EQ(json.at("file"), image);
  const std::string saved = readFile(image);
  // The image holds the whole EEPROM, not just the three bytes written. ASSERT guards the next
  // line, since substr throws when the start lies past the end.
  ASSERT_EQ(saved.size(), 16384u);
  EXPECT_EQ(saved.substr(0x10, 3), "\xC0\xFF\xEE");
}

TEST(ToolMemory, OutputErrorsAreFoundAfterWriting) {
  // /dev/full can be opened but fails on writing, so the error shows up only once data is written
  // out.
  const BrixRun full = runBrix({{"mem", "read", "sram", "0", "1000", "-o", "/dev/full"}});
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.err.find("/dev/full: No space left on device"), std::string::npos) << full.err;
  EXPECT_EQ(full.out.find("written"), std::string::npos) << full.out;
}

TEST(ToolMemory, InputsThatDoNotFitAreRefusedBeforeReading) {
  const TempDir dir;
  const std::string huge = dir.file("huge.bin");
  { std::ofstream create(huge); }
  // 2^32 + 4 cut to 32 bits is 4, so a size held in too narrow a type would seem to fit.
  std::filesystem::resize_file(huge, kFourGiBAndFour);  // sparse: no disk space is used
  const struct {
    std::string input;
    std::string reason;
  } cases[] = {
      {dir.path(), "is a directory"},
      {huge, "more than the 524288 bytes"},
      {"/dev/zero", "more than the 524288 bytes"},
      {dir.file("missing"), "No such file or directory"},
  };
  // /dev/zero never ends, so the limit has to stop the read; waiting for the end of the input
  // would hang.
  for (const auto& c : cases) {
    const BrixRun run = runBrix({{"mem", "write", "sram", "0", "-i", c.input, "--volatile"}});
    EXPECT_EQ(run.status, 1) << c.input;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.input << ": " << run.err;
    EXPECT_EQ(run.out, "");
  }
  // The room counts from the address: 4 bytes fit at the last 4 of the EEPROM, 5 do not.
  const std::string five = dir.write("five.bin", "12345");
  const BrixRun near = runBrix({{"mem", "write", "eeprom", "16380", "-i", five, "--volatile"}});
  EXPECT_EQ(near.status, 1);
  EXPECT_NE(near.err.find("more than the 4 bytes"), std::string::npos) << near.err;
}

TEST(ToolMemory, DashIsStdinAndStdout) {
  const TempDir dir;
  const std::string data = dir.write("data.bin", std::string("\x01\x02\x03\xFF", 4));
  BrixCall read({"mem", "read", "eeprom", "0", "4", "-o", "-", "-q"});
  // Runs in the temporary folder, so a file wrongly created under the name "-" would be found by
  // the check below.
  read.directory = dir.path();
  const BrixRun out = runBrix(read);
  EXPECT_EQ(out.status, 0) << out.err;
  // EEPROM that was never written reads as 0xFF. The exact comparison also shows that no message
  // is mixed into the data.
  EXPECT_EQ(out.out, std::string(4, '\xFF'));
  EXPECT_FALSE(std::filesystem::exists(dir.file("-")));

  const BrixRun in =
      runBrix({{"--json", "mem", "write", "sram", "8", "-i", "-", "--volatile"}, {}, data});
  EXPECT_EQ(in.status, 0) << in.err;
  EXPECT_EQ(nlohmann::json::parse(in.out).at("length"), 4);
}

TEST(ToolMemory, DumpsSqueezeRepeatedLinesUnlessAskedForAll) {
  const BrixRun squeezed = runBrix({{"mem", "read", "sram"}});
  EXPECT_EQ(squeezed.status, 0);
  // The whole SRAM is 524288 / 16 = 32768 equal lines; the first and the last are printed, and one
  // "*" stands for those between.
  EXPECT_EQ(squeezed.out,
            "0x00000  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  ................\n"
            "*\n"
            "0x7FFF0  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  ................\n");
  const BrixRun all = runBrix({{"mem", "read", "eeprom", "0", "48", "-v"}});
  // 48 bytes make three lines of 16. A squeezed dump would also have three, with "*" in the
  // middle, so the next check is the one that tells them apart.
  EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 3) << all.out;
  EXPECT_EQ(all.out.find('*'), std::string::npos);
}

}  // namespace
