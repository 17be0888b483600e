// Controller descriptions: what they build, and how errors are refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "BrixSDK_CE.h"
#include "support/sim_fixture.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

class Description : public SimTest {
 protected:
  // Expects the description to be refused with a message that starts with prefix.
  void ExpectRefused(const std::string& toml, const std::string& prefix) {
    EXPECT_EQ(brixsim_ResetFromText(toml.c_str()), 0) << toml;
    EXPECT_EQ(std::string(brixsim_LastError()).rfind(prefix, 0), 0u) << brixsim_LastError();
  }
};

TEST_F(Description, BuildsBackplaneAndSlots) {
  Describe(R"(
[backplane]
slot_code = 4
version = 9
dip_switch = 0x81
battery_port = 0x02
[[slots]]
slot = 2
module = "parallel"
id = 0x0F
inputs = 0x0102
)");
  EXPECT_EQ(kor_GetSlotCount(), 3);
  EXPECT_EQ(kor_GetDIPSwitch(), 0x81);
  EXPECT_EQ(_kor_inp(0x700E), 0x02);
  EXPECT_EQ(_kor_inp(0x7004), 0xFB);
  EXPECT_EQ(_kor_ReadDI(2, 16), 0x0102u);
}

TEST_F(Description, ErrorsNameTheirLine) {
  ExpectRefused("[backplane]\nslot_code = 9\n", "line 2: 'slot_code'");
  ExpectRefused("[backplane]\ncolour = 1\n", "line 2: unknown key 'colour'");
  ExpectRefused("\n\n[[slots]]\nslot = 1\nmodule = \"fast\"\n", "line 5:");
  ExpectRefused("[[slots]]\nslot = 1\nmodule = \"parallel\"\n", "line 1: a parallel module");
  ExpectRefused("x = = 1\n", "line 1:");
  ExpectRefused("[[slots]]\nslot=0\nmodule=\"sx\"\n[[slots]]\nslot=0\nmodule=\"sx\"\n",
                "line 4: slot 0 is described twice");
}

// Descriptions that read well key by key but describe something the controller cannot be.
TEST_F(Description, RefusesWhatCannotBeBuilt) {
  ExpectRefused("[backplane]\nslot_code = 4\n[[slots]]\nslot = 3\nmodule = \"sx\"\n",
                "line 3: slot 3 is beyond the 3 slots of slot_code 4");
  ExpectRefused("[[slots]]\nslot = 7\nmodule = \"parallel\"\nid = 3\n",
                "line 1: slot 7 is beyond the 7 slots");
  ExpectRefused("[[slots]]\nslot = 1\nmodule = \"sx\"\n[[lines]]\ncom = 9\n",
                "line 4: COM9 is the SX modules' line");
  ExpectRefused("[sx_line]\ncom = 4\n[[slots]]\nslot = 1\nmodule = \"sx\"\n[[lines]]\ncom = 4\n",
                "line 6: COM4 is the SX modules' line");
  ExpectRefused("[sram]\npresent = false\nfile = 'x.bin'\n", "line 3: an SRAM that is not present");
  // Analog values without a reading a module could send: nan answered "+nan" to every read.
  for (const char* value : {"nan", "inf", "-inf", "+inf", "1e308", "-3.5e38"}) {
    ExpectRefused(std::string("[[lines]]\ncom = 5\n[[lines.modules]]\naddress = 1\nkind = "
                              "\"analog_input\"\ninput_count = 2\nanalog = [1.0,\n ") +
                      value + "]\n",
                  "line 8: 'analog' must hold finite numbers");
  }
  // Without SX modules there is no internal line to collide with.
  Describe("[[lines]]\ncom = 9\n");
}

// Found by fuzzing: inputs on which the TOML reader itself would misbehave are refused first.
TEST_F(Description, RefusesWhatTheTomlReaderCannotTakeSafely) {
  ExpectRefused("[backplane]\nversion = 8.9e27\n", "line 2: 'version'");
  ExpectRefused(
      "# ok\n\xd0\x87\xcf\x97"
      "c\n",
      "line 2: only ASCII text is allowed");
  ExpectRefused("[backplane]\n# caf\xc3\xa9\n", "line 2: only ASCII text is allowed");
  // Table headers that start with no key tripped the reader's own assertion and ended the process.
  for (const char* header :
       {"[[[ not a description", "[[[x]]]", "[=]", "[ [x]]", "[[=x]]", "[.x]"}) {
    ExpectRefused(std::string("# header\n") + header + "\n", "line 2:");
  }

  // A key of thousands of dotted parts overflowed the reader's stack in every form of key.
  std::string parts = "a";
  for (int i = 0; i < 20000; ++i) parts += ".a";
  for (const std::string& key : {"[" + parts + "]", "[[" + parts + "]]", parts + " = 1",
                                 "x = { " + parts + " = 1 }", "'a' . \"b\" . " + parts + " = 1"}) {
    ExpectRefused("# deep\n" + key + "\n", "line 2: a key has more than 16 dotted parts");
  }
  // Dots in strings, comments and numbers are no key parts.
  const std::string dots(40, '.');
  Describe("# " + dots + "\n[registry.\"" + dots + "\"]\nv = '''" + dots + "\n" + dots +
           "'''\nw = \"" + dots + "\\\"" + dots + "\"\n");
}

TEST_F(Description, RefusedDescriptionLeavesTheControllerAsItWas) {
  Describe("[backplane]\nversion = 42\n");
  ExpectRefused("[backplane]\nversion = 420\n", "line 2:");
  EXPECT_EQ(_kor_inp(0x7000), 42);
}

TEST_F(Description, FilesAreReadAndMissingOnesRefused) {
  const std::string path = ::testing::TempDir() + "brix_description.toml";
  std::ofstream(path) << "[backplane]\nversion = 7\n";
  ASSERT_EQ(brixsim_Reset(path.c_str()), 1) << brixsim_LastError();
  EXPECT_EQ(_kor_inp(0x7000), 7);
  std::remove(path.c_str());
  EXPECT_EQ(brixsim_Reset(path.c_str()), 0);
  EXPECT_NE(std::string(brixsim_LastError()).find("cannot be read"), std::string::npos);
}

// Only regular files of a bounded size are read as descriptions: a directory is no empty
// controller, and a FIFO or a device neither blocks nor is read without end.
TEST_F(Description, OnlyRegularFilesOfBoundedSizeAreRead) {
  const std::string large = ::testing::TempDir() + "brix_large.toml";
  const size_t limit = 1024 * 1024;
  std::string comment = "#" + std::string(limit - 2, 'x') + "\n";
  std::ofstream(large, std::ios::binary) << comment;
  EXPECT_EQ(brixsim_CheckDescription(large.c_str()), 1) << brixsim_LastError();
  std::ofstream(large, std::ios::binary) << comment << "\n";
  std::vector<std::pair<std::string, std::string>> cases = {
      {large, "is longer than 1048576 bytes"},
      {::testing::TempDir(), "not a regular file"},
  };
#ifndef _WIN32
  const std::string fifo = ::testing::TempDir() + "brix_description.fifo";
  std::remove(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  cases.push_back({fifo, "is not a regular file"});
  cases.push_back({"/dev/zero", "is not a regular file"});
#endif
  for (const auto& [path, reason] : cases) {
    EXPECT_EQ(brixsim_CheckDescription(path.c_str()), 0) << path;
    EXPECT_NE(std::string(brixsim_LastError()).find(reason), std::string::npos)
        << brixsim_LastError();
    EXPECT_EQ(brixsim_Reset(path.c_str()), 0) << path;
  }
#ifndef _WIN32
  std::remove(fifo.c_str());
#endif
  std::remove(large.c_str());
}

// A check reads the file and builds nothing: the running controller stays, and a trace file the
// description names is not started over.
TEST_F(Description, ACheckBuildsNothing) {
  const std::string trace = ::testing::TempDir() + "brix_check_trace.vcd";
  const std::string path = ::testing::TempDir() + "brix_check.toml";
  std::ofstream(trace) << "precious";
  // A literal string: Windows paths hold backslashes.
  std::ofstream(path) << "[backplane]\nversion = 9\n[trace]\nvcd = '" << trace << "'\n";
  Describe("[backplane]\nversion = 42\n");
  EXPECT_EQ(brixsim_CheckDescription(path.c_str()), 1) << brixsim_LastError();
  EXPECT_EQ(_kor_inp(0x7000), 42);
  std::string kept;
  std::getline(std::ifstream(trace), kept);
  EXPECT_EQ(kept, "precious");
  std::ofstream(path) << "[backplane]\nversion = 420\n";
  EXPECT_EQ(brixsim_CheckDescription(path.c_str()), 0);
  EXPECT_NE(std::string(brixsim_LastError()).find("line 2:"), std::string::npos);
  std::remove(path.c_str());
  std::remove(trace.c_str());
}

TEST_F(Description, DefaultDescriptionIsTheBuiltInController) {
  Describe(brixsim_DefaultDescription());
  EXPECT_EQ(kor_ModuleExists(0, 0), 1);
}
