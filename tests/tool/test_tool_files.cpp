// The files brix writes: owner-only while their data go in, and a file-size limit reported as an
// error of the command that met it, never an end by SIGXFSZ.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "run_brix.h"
#include "support/eventually.h"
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

// The limit of `ulimit -f 100`, met by the image save of a write, by an output, and by the shared
// state of a served controller.
TEST(ToolFiles, AFileSizeLimitFailsTheCommandWithTheReason) {
  const TempDir dir;
  const std::string image = dir.file("sram.bin");
  const std::string description = dir.write("c.toml", "[sram]\nfile = \"" + image + "\"\n");
  dir.write("sram.bin", std::string(kSramSize, '\x11'));
  const TempDir runtime;
  const std::vector<std::vector<std::string>> commands = {
      {"mem", "write", "sram", "0", "-x", "22"},
      {"mem", "read", "sram", "0", "0x80000", "-o", dir.file("dump.bin")},
      {"sim", "serve", description, "--name", "limited" + std::to_string(getpid())},
  };
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[1]);
    rlimit limited = before;
    limited.rlim_cur = 100 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);  // brix inherits it
    const BrixRun run =
        runBrix({command, {{"BRIX_SIM", description}, {"XDG_RUNTIME_DIR", runtime.path()}}});
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
    EXPECT_EQ(readFile(image), std::string(kSramSize, '\x11'));
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos) << entry.path();
  }
}

// A served controller saves changed memories every second: while its image cannot be written it
// says so once and keeps the changes, and it saves them as soon as it can.
TEST(ToolFiles, AServerSaysAFailingSaveOnceAndSavesWhenItCan) {
  const TempDir runtime;
  const TempDir dir;
  const std::string image = dir.file("sram.bin");
  dir.write("sram.bin", std::string(kSramSize, '\x11'));
  dir.write("rig.toml", "[sram]\nfile = \"" + image + "\"\n");
  const std::string name = "saves" + std::to_string(getpid());
  const BrixCall::Environment environment = {{"XDG_RUNTIME_DIR", runtime.path()}};
  BrixCall serve({"sim", "serve", "rig.toml", "--name", name}, environment);
  serve.directory = dir.path();
  BrixProcess server(serve);
  ASSERT_TRUE(eventually([&] {
    return server.outputSoFar().find("serving " + name) != std::string::npos || server.finished();
  }));
  const BrixRun status = runBrix({{"--attach", name, "--json", "sim", "status"}, environment});
  const int serverPid = nlohmann::json::parse(status.out, nullptr, false).value("serverPid", 0);
  ASSERT_GT(serverPid, 0) << status.out << status.err;
  // A folder where the server's temporary file goes: its saves fail until it is gone.
  const std::string blocker = image + ".tmp." + std::to_string(serverPid);
  ASSERT_TRUE(std::filesystem::create_directory(blocker));
  const BrixRun written =
      runBrix({{"--attach", name, "mem", "write", "sram", "0x20", "-x", "22"}, environment});
  EXPECT_EQ(written.status, 1) << written.err;
  // The server tries again each second meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  std::filesystem::remove(blocker);
  EXPECT_TRUE(eventually([&] { return readFile(image)[0x20] == '\x22'; }));
  server.signal(SIGTERM);
  const BrixRun served = server.wait();
  EXPECT_EQ(served.status, 0) << served.err;
  size_t said = 0;
  for (size_t at = served.err.find("cannot be created"); at != std::string::npos;
       at = served.err.find("cannot be created", at + 1)) {
    ++said;
  }
  EXPECT_EQ(said, 1u) << served.err;
  EXPECT_NE(served.err.find("sram.bin: saved"), std::string::npos) << served.err;
}

}  // namespace
