// The files brix writes: owner-only while their data go in, and a file-size limit reported as an
// error of the command that met it, never an end by SIGXFSZ.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "run_brix.h"
#include "support/open_watch.h"

namespace {

constexpr size_t kSramSize = 0x80000;

TEST(ToolFiles, AnOutputIsOwnerOnlyUntilItIsWritten) {
  const TempDir dir;
  const std::string output = dir.file("dump.bin");
  const mode_t oldUmask = umask(022);
  BrixRun run;
  std::map<std::string, mode_t> modes;
  {
    OpenWatch watch(dir.path());
    if (!watch.watching()) {
      umask(oldUmask);
      GTEST_SKIP() << "no fanotify here (it needs CAP_SYS_ADMIN): " << std::strerror(errno);
    }
    run = runBrix({{"mem", "read", "sram", "0", "0x1000", "-o", output, "-q"}});
    modes = watch.FirstModes();
  }
  umask(oldUmask);
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(modes.count("dump.bin"), 1u);
  EXPECT_EQ(modes.at("dump.bin") & 077, 0u) << std::oct << modes.at("dump.bin");
  EXPECT_EQ(std::filesystem::status(output).permissions(),
            static_cast<std::filesystem::perms>(0644));
}

// The limit of `ulimit -f 100`, met by the image save of a write and by an output.
TEST(ToolFiles, AFileSizeLimitFailsTheCommandWithTheReason) {
  const TempDir dir;
  const std::string image = dir.file("sram.bin");
  const std::string description = dir.write("c.toml", "[sram]\nfile = \"" + image + "\"\n");
  dir.write("sram.bin", std::string(kSramSize, '\x11'));
  const std::vector<std::vector<std::string>> commands = {
      {"mem", "write", "sram", "0", "-x", "22"},
      {"mem", "read", "sram", "0", "0x80000", "-o", dir.file("dump.bin")},
  };
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[1]);
    rlimit limited = before;
    limited.rlim_cur = 100 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);  // brix inherits it
    const BrixRun run = runBrix({command, {{"BRIX_SIM", description}}});
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
    EXPECT_EQ(readFile(image), std::string(kSramSize, '\x11'));
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos) << entry.path();
  }
}

}  // namespace
