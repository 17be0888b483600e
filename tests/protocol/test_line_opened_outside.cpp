// A module line opened from outside the library, as a terminal program opens it: the modules
// answer only at their own speed, as they do to the library.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "BrixSim.h"
#include "support/sim_fixture.h"

namespace {

constexpr int kRemoteCom = 8;  // the built-in controller's line of remote modules
constexpr auto kPatience = std::chrono::seconds(10);

class LineOpenedOutside : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    char path[256];
    ASSERT_EQ(brixsim_SerialPath(kRemoteCom, path, sizeof path), 1);
    fd_ = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd_, 0) << path;
  }
  void TearDown() override {
    if (fd_ >= 0) close(fd_);
    SimTest::TearDown();
  }

  void SetSpeed(speed_t speed) const {
    termios settings{};
    ASSERT_EQ(tcgetattr(fd_, &settings), 0);
    cfmakeraw(&settings);
    cfsetspeed(&settings, speed);
    ASSERT_EQ(tcsetattr(fd_, TCSANOW, &settings), 0);
  }

  // Sends a command and waits until the line has recorded its exchange.
  BrixSimLineExchange Exchange(const std::string& command) {
    const std::string line = command + "\r";
    EXPECT_EQ(write(fd_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    BrixSimLineExchange exchange{};
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (brixsim_LineTraffic(kRemoteCom, seen_, &exchange, 1) == 0) {
      if (std::chrono::steady_clock::now() >= until) {
        ADD_FAILURE() << "no exchange recorded for " << command;
        return exchange;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    seen_ = exchange.sequence;
    return exchange;
  }

  int fd_ = -1;
  uint64_t seen_ = 0;
};

TEST_F(LineOpenedOutside, ModulesAnswerOnlyAtTheirSpeed) {
  SetSpeed(B9600);
  const BrixSimLineExchange slow = Exchange("$01M");
  EXPECT_EQ(std::string(slow.reply), "");
  EXPECT_EQ(slow.flags & BRIXSIM_EXCHANGE_SILENCE, BRIXSIM_EXCHANGE_SILENCE);

  SetSpeed(B115200);
  const BrixSimLineExchange right = Exchange("$01M");
  EXPECT_EQ(std::string(right.reply).rfind("!01", 0), 0u) << right.reply;
}

}  // namespace
