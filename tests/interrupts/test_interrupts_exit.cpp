// Process exit while a slot callback is still at work: the exit waits for the callback (for a
// bounded time: one that never returns does not keep the process), the process ends cleanly
// and what the callback wrote reaches the memory files.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "exit_pattern.h"
#include "support/eventually.h"

namespace {

// Far beyond the exit's own wait: only tells a process that ends from one that hangs.
constexpr std::chrono::seconds kExitLimit{60};

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The first block of contents that differs from what the program wrote; -1 when all match.
int firstWrongBlock(const std::vector<uint8_t>& contents, uint32_t blocks) {
  if (contents.size() < blocks * kExitBlock) return 0;
  for (uint32_t index = 0; index < blocks * kExitBlock; ++index) {
    if (contents[index] != exitPattern(index / kExitBlock))
      return static_cast<int>(index / kExitBlock);
  }
  return -1;
}

// Runs the program with a controller whose memories live in files of directory; its wait
// status, or -1 when it had not ended within kExitLimit (it is killed then).
int runProgram(const std::string& directory, const char* slotMode, const char* callbackMode) {
  const std::string description = directory + "/controller.toml";
  std::ofstream(description) << "[sram]\nfile = \"" << directory << "/sram.bin\"\n"
                             << "[eeprom]\nfile = \"" << directory << "/eeprom.bin\"\n";
  const pid_t child = fork();
  if (child == 0) {
    setenv("BRIX_SIM", description.c_str(), 1);
    execl(EXIT_DURING_CALLBACK, EXIT_DURING_CALLBACK, slotMode, callbackMode,
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = -1;
  if (eventually([&] { return waitpid(child, &status, WNOHANG) == child; }, kExitLimit)) {
    return status;
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return -1;
}

// The slot unregistered by its callback or left registered; a callback that returns or hangs.
class ExitDuringCallback : public ::testing::TestWithParam<std::tuple<const char*, const char*>> {};

TEST_P(ExitDuringCallback, EndsCleanlyAndKeepsWhatTheCallbackWrote) {
  const auto [slotMode, callbackMode] = GetParam();
  for (int run = 0; run < 3; ++run) {
    char pattern[] = "/tmp/brix-exit-XXXXXX";
    const std::string directory = mkdtemp(pattern);
    const int status = runProgram(directory, slotMode, callbackMode);
    ASSERT_NE(status, -1) << "run " << run << ": still running after " << kExitLimit.count()
                          << " s";
    EXPECT_TRUE(WIFEXITED(status)) << "run " << run << ": ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << "run " << run;
    EXPECT_EQ(firstWrongBlock(readFile(directory + "/sram.bin"), kExitSramBlocks), -1) << run;
    EXPECT_EQ(firstWrongBlock(readFile(directory + "/eeprom.bin"), kExitEepromBlocks), -1) << run;
    for (const char* name : {"/sram.bin", "/eeprom.bin", "/controller.toml"}) {
      unlink((directory + name).c_str());
    }
    rmdir(directory.c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Slot, ExitDuringCallback,
                         ::testing::Combine(::testing::Values("unregistered", "registered"),
                                            ::testing::Values("returns", "hangs")));

}  // namespace
