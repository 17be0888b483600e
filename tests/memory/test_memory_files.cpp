// Memory image files of the virtual controller: which files a description may name, and how saves
// treat the file that is there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "BrixSDK_CE.h"
#include "support/sim_fixture.h"

#ifdef _WIN32
#include <process.h>
#else
#include <sys/stat.h>  // mkfifo
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// The two platforms name this call differently; the test of stale temporary files needs the number
// as part of a file name.
int processId() {
#ifdef _WIN32
  return _getpid();
#else
  return getpid();
#endif
}

constexpr size_t kEepromSize = 0x4000;

// Replaces an existing file. The stream is a temporary, so the file is closed and complete when
// the statement ends.
void writeFile(const fs::path& path, size_t size, char fill = '\0') {
  std::ofstream(path, std::ios::binary) << std::string(size, fill);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string contentsOf(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// TOML literal strings take Windows paths as they are.
std::string quoted(const fs::path& path) {
  return "'" + path.generic_string() + "'";
}

class MemoryFiles : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    folder_ = TestFolder("brix_images_");
    Clean();
  }
  void TearDown() override {
    ASSERT_EQ(brixsim_Reset(nullptr), 1);  // saves and lets go of the images
    std::error_code ignored;
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(folder_, ignored);
    SimTest::TearDown();
  }
  void Clean() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    fs::create_directories(folder_);
  }
  // The description must be refused, as text and as a checked file, with a message holding what.
  void ExpectRefused(const std::string& toml, const std::string& what) {
    EXPECT_EQ(brixsim_ResetFromText(toml.c_str()), 0) << toml;
    EXPECT_NE(std::string(brixsim_LastError()).find(what), std::string::npos)
        << brixsim_LastError();
    const fs::path description = folder_ / "controller.toml";
    std::ofstream(description) << toml;
    EXPECT_EQ(brixsim_CheckDescription(description.string().c_str()), 0) << toml;
    EXPECT_NE(std::string(brixsim_LastError()).find(what), std::string::npos)
        << brixsim_LastError();
  }
  fs::path folder_;
};

TEST_F(MemoryFiles, UnusableImagesAreRefusedWithTheirLineAndReason) {
  struct Case {
    const char* name;
    // Runs after the folder was emptied, so each case sees only the files it made itself.
    std::function<std::string(const fs::path&)> prepare;  // makes the files, returns the TOML
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"folder missing",
       [](const fs::path& dir) { return "[eeprom]\nfile = " + quoted(dir / "gone" / "e.bin"); },
       "line 2: eeprom file"},
      {"folder missing (reason)",
       [](const fs::path& dir) { return "[eeprom]\nfile = " + quoted(dir / "gone" / "e.bin"); },
       "e.bin is in a folder that does not exist"},
      {"wrong size",
       [](const fs::path& dir) {
         writeFile(dir / "e.bin", 10);
         return "\n[eeprom]\nfile = " + quoted(dir / "e.bin");
       },
       "line 3: eeprom file " + (folder_ / "e.bin").generic_string() +
           " must hold exactly 16384 bytes (it holds 10)"},
      {"directory",
       [](const fs::path& dir) {
         fs::create_directory(dir / "s.bin");
         return "[sram]\nfile = " + quoted(dir / "s.bin");
       },
       "s.bin is a directory"},
      {"read-only",
       [](const fs::path& dir) {
         writeFile(dir / "e.bin", kEepromSize);
         fs::permissions(dir / "e.bin", fs::perms::owner_read | fs::perms::group_read);
         return "[eeprom]\nfile = " + quoted(dir / "e.bin");
       },
       "e.bin is read-only"},
      {"two memories, one file",
       [](const fs::path& dir) {
         // The "." makes the two names differ as text though they mean one file, and that file
         // does not exist yet. Comparing the strings as written, or asking the system about
         // existing files, would not find the clash.
         return "[eeprom]\nfile = " + quoted(dir / "m.bin") +
                "\n[sram]\nfile = " + quoted(dir / "." / "m.bin");
       },
       "line 4: sram file"},
      {"two memories, one file (reason)",
       [](const fs::path& dir) {
         return "[eeprom]\nfile = " + quoted(dir / "m.bin") +
                "\n[sram]\nfile = " + quoted(dir / "m.bin");
       },
       "m.bin is also the eeprom file of line 2"},
      {"trace over an image",
       [](const fs::path& dir) {
         return "[eeprom]\nfile = " + quoted(dir / "m.bin") +
                "\n[trace]\nvcd = " + quoted(dir / "m.bin");
       },
       "line 4: trace vcd"},
      {"trace in a missing folder",
       [](const fs::path& dir) { return "[trace]\nvcd = " + quoted(dir / "gone" / "t.vcd"); },
       "t.vcd is in a folder that does not exist"},
#ifndef _WIN32
      {"FIFO",
       [](const fs::path& dir) {
         ::mkfifo((dir / "e.bin").c_str(), 0600);
         // Opening a FIFO for reading normally waits for a writer, so a load that opened it before
         // looking at its type could hang.
         return "[eeprom]\nfile = " + quoted(dir / "e.bin");
       },
       "e.bin is not a regular file"},
      {"link to nothing",
       [](const fs::path& dir) {
         // Following this link finds no file, so the path looks like an image yet to be made
         // unless the link itself is examined.
         fs::create_symlink(dir / "absent.bin", dir / "e.bin");
         return "[eeprom]\nfile = " + quoted(dir / "e.bin");
       },
       "e.bin is a link to a missing file"},
      {"one file through a linked folder",
       [](const fs::path& dir) {
         // The link leads back to its own folder, so again/m.bin and m.bin are the same file and
         // only resolving the folder shows it.
         fs::create_directory_symlink(dir, dir / "again");
         return "[eeprom]\nfile = " + quoted(dir / "m.bin") +
                "\n[sram]\nfile = " + quoted(dir / "again" / "m.bin");
       },
       "is also the eeprom file of line 2"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clean();
    // A version that is easy to recognise goes in before each refusal. If the refused description
    // were applied even in part, port 0x7000 could stop reading 42.
    Describe("[backplane]\nversion = 42\n");
    ExpectRefused(c.prepare(folder_), c.expected);
    EXPECT_EQ(_kor_inp(0x7000), 42);  // the controller is left as it was
  }
}

// A relative image starts from the description's folder, not from the current one.
TEST_F(MemoryFiles, RelativeImagesStartFromTheDescriptionsFolder) {
  // A file of the wrong size serves as a probe: the complaint about its size can appear only if
  // the relative name was looked up in the description's folder.
  writeFile(folder_ / "e.bin", 10);
  const fs::path description = folder_ / "controller.toml";
  std::ofstream(description) << "[eeprom]\nfile = 'e.bin'\n";
  EXPECT_EQ(brixsim_CheckDescription(description.string().c_str()), 0);
  EXPECT_NE(std::string(brixsim_LastError()).find("must hold exactly"), std::string::npos)
      << brixsim_LastError();
  // With the probe gone the description is valid, and the save has to create the image in that
  // same folder.
  fs::remove(folder_ / "e.bin");
  ASSERT_EQ(brixsim_Reset(description.string().c_str()), 1) << brixsim_LastError();
  const uint8_t mark = 0xA7;
  ASSERT_EQ(brixsim_PokeMemory(BRIXSIM_MEMORY_EEPROM, 0, &mark, 1), 1);
  ASSERT_EQ(brixsim_SaveMemories(), 1);
  EXPECT_EQ(contentsOf(folder_ / "e.bin").substr(0, 1), std::string(1, '\xA7'));
}

// Temporary files of saves whose process died are removed at load; those of live processes and
// files of other shapes stay, also one whose number a save never writes (a leading zero).
TEST_F(MemoryFiles, StaleTemporaryFilesAreRemoved) {
  const fs::path image = folder_ / "e.bin";
  const fs::path dead = folder_ / "e.bin.tmp.99999998";  // beyond any process id
  const fs::path live = folder_ / ("e.bin.tmp." + std::to_string(processId()));
  const fs::path other = folder_ / "e.bin.tmp.x1";
  const fs::path padded = folder_ / "e.bin.tmp.099999998";
  for (const fs::path& path : {dead, live, other, padded}) writeFile(path, 3);
  Describe("[eeprom]\nfile = " + quoted(image));
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_TRUE(fs::exists(live));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(fs::exists(padded));
}

// A save replaces the image with its permissions kept, and through a link replaces the file the
// link leads to, leaving the link a link.
TEST_F(MemoryFiles, SavesKeepPermissionsAndLinks) {
  const fs::path real = folder_ / "real.bin";
  writeFile(real, kEepromSize, '\xFF');
  // Owner read and write plus group read differs from what a new file gets under many default
  // masks, so a save that creates a fresh file without copying the permissions is likely to show.
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const fs::perms before = fs::status(real).permissions();
  // Without a link the name stays the real file. The last check then expects no link on Windows
  // and an intact link elsewhere.
  fs::path named = real;
#ifndef _WIN32
  named = folder_ / "link.bin";
  fs::create_symlink(real, named);
#endif
  Describe("[eeprom]\nfile = " + quoted(named));
  const uint8_t mark = 0x3C;
  // Changes byte 5, so that the save has something new to write, which is then looked for in the
  // real file and not through the link.
  ASSERT_EQ(brixsim_PokeMemory(BRIXSIM_MEMORY_EEPROM, 5, &mark, 1), 1);
  ASSERT_EQ(brixsim_SaveMemories(), 1);
  EXPECT_EQ(contentsOf(real)[5], '\x3C');
  EXPECT_EQ(fs::status(real).permissions(), before);
  EXPECT_EQ(fs::is_symlink(named), named != real);
}

// An image made read-only while the program runs is not overwritten.
TEST_F(MemoryFiles, ReadOnlyImagesAreNeverOverwritten) {
  const fs::path image = folder_ / "e.bin";
  writeFile(image, kEepromSize, '\x11');
  Describe("[eeprom]\nfile = " + quoted(image));
  // Taken away after the load has accepted the image, so the save has to look at the permissions
  // anew.
  fs::permissions(image, fs::perms::owner_read | fs::perms::group_read);
  const uint8_t mark = 0x22;
  ASSERT_EQ(brixsim_PokeMemory(BRIXSIM_MEMORY_EEPROM, 0, &mark, 1), 1);
  EXPECT_EQ(brixsim_SaveMemories(), 0);
  EXPECT_EQ(contentsOf(image), std::string(kEepromSize, '\x11'));
  // Given back before TearDown, whose reset saves the images once more and whose cleanup deletes
  // the file.
  fs::permissions(image, fs::perms::owner_write, fs::perm_options::add);
}

}  // namespace
