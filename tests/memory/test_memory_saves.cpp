// How the virtual controller writes its files on POSIX: who could open them while their data go
// in, and what a save that fails (a file-size limit, no descriptors left) does to the program.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BrixSDK_CE.h"
#include "support/open_watch.h"
#include "support/sim_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kSramSize = 0x80000;

std::string contentsOf(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

size_t countOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class MemorySaves : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    folder_ = TestFolder("brix_saves_");
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    getrlimit(RLIMIT_FSIZE, &fileSize_);
    getrlimit(RLIMIT_NOFILE, &files_);
  }
  void TearDown() override {
    setrlimit(RLIMIT_FSIZE, &fileSize_);
    setrlimit(RLIMIT_NOFILE, &files_);
    ASSERT_EQ(brixsim_Reset(nullptr), 1);  // saves and lets go of the files
    fs::remove_all(folder_);
    SimTest::TearDown();
  }
  // Lowers a soft limit, leaving the hard one as it is.
  static void Limit(int resource, rlim_t value) {
    rlimit limit{};
    ASSERT_EQ(getrlimit(resource, &limit), 0);
    limit.rlim_cur = value;
    ASSERT_EQ(setrlimit(resource, &limit), 0);
  }
  void Unlimit() {
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &fileSize_), 0);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files_), 0);
  }
  std::vector<std::string> TemporaryFiles() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      const std::string name = entry.path().filename().string();
      if (name.find(".tmp.") != std::string::npos) found.push_back(name);
    }
    return found;
  }
  fs::path folder_;
  rlimit fileSize_{};
  rlimit files_{};
};

// Every file the controller makes is owner-only from its creation; a replaced image gets its
// own mode back, a new file the process's default, once the data are in.
TEST_F(MemorySaves, FilesAreOwnerOnlyWhileTheirDataGoIn) {
  struct Case {
    const char* name;
    bool imageExists;
    const char* section;  // of the file's key
    const char* key;
    mode_t lasting;  // the file's mode at the end
  };
  const mode_t oldUmask = umask(022);
  const std::vector<Case> cases = {
      {"a private image replaced", true, "sram", "file", 0600},
      {"a new image", false, "sram", "file", 0644},
      {"a trace", false, "trace", "vcd", 0644},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = folder_ / "memory";
    fs::remove(file);
    if (c.imageExists) {
      std::ofstream(file, std::ios::binary) << std::string(kSramSize, '\0');
      fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    }
    OpenWatch watch(folder_);
    if (!watch.watching()) {
      umask(oldUmask);
      GTEST_SKIP() << "no fanotify here (it needs CAP_SYS_ADMIN): " << std::strerror(errno);
    }
    Describe(std::string("[") + c.section + "]\n" + c.key + " = '" + file.string() + "'\n");
    const uint8_t secret[] = {0x5E, 0xC2, 0xE7};
    ASSERT_EQ(brixsim_PokeMemory(BRIXSIM_MEMORY_SRAM, 0, secret, sizeof secret), 1);
    ASSERT_EQ(kor_WriteMemory(0, secret, sizeof secret, 1), 1);  // EEPROM traffic for a trace
    ASSERT_EQ(brixsim_SaveMemories(), 1) << brixsim_LastError();
    brixsim_TraceStop();
    const std::map<std::string, mode_t> modes = watch.FirstModes();
    const std::string made = c.imageExists || std::string(c.key) == "file"
                                 ? "memory.tmp." + std::to_string(getpid())
                                 : "memory";
    ASSERT_EQ(modes.count(made), 1u) << "no open of " << made << " was seen";
    EXPECT_EQ(modes.at(made) & 077, 0u) << std::oct << modes.at(made);
    EXPECT_EQ(fs::status(file).permissions(), static_cast<fs::perms>(c.lasting));
  }
  umask(oldUmask);
}

// A save that fails keeps the changes and is tried again at every later save; the run of failures
// is said once, its end once, and brixsim_LastError says why.
TEST_F(MemorySaves, AFailedSaveIsSaidOnceAndTriedAgainUntilItSucceeds) {
  struct Case {
    const char* name;
    int resource;
    const char* reason;
  };
  const std::vector<Case> cases = {
    {"a file-size limit", RLIMIT_FSIZE, "File too large"},
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The sanitizers' runtimes need descriptors of their own.
    {"no descriptors left", RLIMIT_NOFILE, "Too many open files"},
#endif
  };
  const fs::path image = folder_ / "sram.bin";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(image, std::ios::binary) << std::string(kSramSize, '\x11');
    Describe("[sram]\nfile = '" + image.string() + "'\n");
    const uint8_t mark = 0x22;
    ASSERT_EQ(brixsim_PokeMemory(BRIXSIM_MEMORY_SRAM, 7, &mark, 1), 1);
    const int spare = dup(0);  // the lowest free descriptor: a limit there leaves none
    close(spare);
    ::testing::internal::CaptureStderr();
    Limit(c.resource, c.resource == RLIMIT_FSIZE ? 4096 : static_cast<rlim_t>(spare));
    const int first = brixsim_SaveMemories();
    const std::string why = brixsim_LastError();
    const int second = brixsim_SaveMemories();
    Unlimit();
    const int third = brixsim_SaveMemories();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    EXPECT_EQ(third, 1) << brixsim_LastError();
    EXPECT_EQ(countOf(said, c.reason), 1u) << said;
    EXPECT_EQ(countOf(said, "sram.bin: saved"), 1u) << said;
    EXPECT_EQ(contentsOf(image)[7], '\x22');
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>());
  }
}

// A file-size limit fails the save as a full disk would: the program lives on with its own
// handling of SIGXFSZ, the old image and the unsaved changes stay (also through a reset), no
// temporary file is left, and a trace that reaches the limit ends with a message.
TEST_F(MemorySaves, AFileSizeLimitFailsTheSaveNotTheProgram) {
  const fs::path image = folder_ / "sram.bin";
  const fs::path trace = folder_ / "lines.vcd";
  std::ofstream(image, std::ios::binary) << std::string(kSramSize, '\x11');
  const std::string description =
      "[sram]\nfile = '" + image.string() + "'\n[trace]\nvcd = '" + trace.string() + "'\n";
  Describe(description);
  const uint8_t mark = 0x33;
  ASSERT_EQ(brixsim_PokeMemory(BRIXSIM_MEMORY_SRAM, 9, &mark, 1), 1);
  sigset_t maskBefore;
  pthread_sigmask(SIG_SETMASK, nullptr, &maskBefore);
  ::testing::internal::CaptureStderr();
  Limit(RLIMIT_FSIZE, 4096);
  EXPECT_EQ(brixsim_SaveMemories(), 0);
  EXPECT_NE(std::string(brixsim_LastError()).find("File too large"), std::string::npos)
      << brixsim_LastError();
  std::vector<uint8_t> traffic(256, 0x5A);  // a trace far beyond the limit
  EXPECT_EQ(kor_WriteMemory(0, traffic.data(), static_cast<uint32_t>(traffic.size()), 1), 1);
  EXPECT_EQ(brixsim_TraceActive(), 0);
  EXPECT_EQ(brixsim_ResetFromText(description.c_str()), 1) << brixsim_LastError();
  uint8_t kept = 0;
  ASSERT_EQ(brixsim_PeekMemory(BRIXSIM_MEMORY_SRAM, 9, &kept, 1), 1);
  EXPECT_EQ(kept, mark);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(countOf(said, "trace cannot be written (File too large)"), 1u) << said;
  struct sigaction disposition {};
  sigaction(SIGXFSZ, nullptr, &disposition);
  EXPECT_EQ(disposition.sa_handler, SIG_DFL);
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGXFSZ), 0);
  sigset_t maskAfter;
  pthread_sigmask(SIG_SETMASK, nullptr, &maskAfter);
  EXPECT_EQ(sigismember(&maskAfter, SIGXFSZ), sigismember(&maskBefore, SIGXFSZ));
  EXPECT_EQ(contentsOf(image), std::string(kSramSize, '\x11'));
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>());
  Unlimit();
  EXPECT_EQ(brixsim_SaveMemories(), 1) << brixsim_LastError();
  EXPECT_EQ(contentsOf(image)[9], '\x33');
}

}  // namespace
