// brix uart term as a terminal: on a real pseudo-terminal it takes keys raw, shows bytes the
// line sends unasked as they arrive, and ends on Ctrl-A Ctrl-X; with piped input it sends the
// bytes and ends once the line is quiet.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "run_brix.h"

namespace {

constexpr int kWaitMs = 5000;

// One pseudo-terminal pair, both ends open for the test's life.
struct Pty {
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) {
      path = ptsname(master);
      slave = open(path.c_str(), O_RDWR | O_NOCTTY);
    }
  }
  ~Pty() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  int master = -1;
  int slave = -1;
  std::string path;
};

// Reads fd until text has arrived or the wait is over; returns everything read.
std::string readUntil(int fd, const std::string& text) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  std::string got;
  while (got.find(text) == std::string::npos && std::chrono::steady_clock::now() < until) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 50) != 1) continue;
    char chunk[256];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) got.append(chunk, static_cast<size_t>(n));
  }
  return got;
}

void put(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

TEST(ToolTerminal, RawKeysUnaskedBytesAndTheExitKeys) {
  const Pty line;
  const Pty screen;
  ASSERT_GE(line.slave, 0);
  ASSERT_GE(screen.slave, 0);
  BrixCall call({"uart", "term", "COM20"}, {{"BRIX_COM20", line.path}});
  call.terminal = screen.slave;
  BrixProcess brix(call);
  EXPECT_NE(readUntil(screen.master, "Ctrl-X").find("Terminal ready"), std::string::npos);

  put(line.master, "unasked\r");
  EXPECT_NE(readUntil(screen.master, "unasked\r\n").find("unasked\r\n"), std::string::npos);
  put(screen.master, "ab");  // no Enter: a raw terminal sends each key at once
  EXPECT_NE(readUntil(line.master, "ab").find("ab"), std::string::npos);
  put(screen.master, "\x01\x01");
  EXPECT_NE(readUntil(line.master, "\x01").find('\x01'), std::string::npos);

  put(screen.master, "\x01\x18");
  EXPECT_NE(readUntil(screen.master, "Terminal ended").find("Terminal ended"), std::string::npos);
  EXPECT_EQ(brix.wait(kWaitMs).status, 0);
}

// At a terminal the line mode says how it ends, and ends there.
TEST(ToolTerminal, LineModeSaysHowItEnds) {
  const Pty screen;
  ASSERT_GE(screen.slave, 0);
  BrixCall call({"uart", "term", "COM8", "--line"});
  call.terminal = screen.slave;
  BrixProcess brix(call);
  EXPECT_NE(readUntil(screen.master, "> ").find("Ctrl-D ends it"), std::string::npos);
  put(screen.master, "$01M\n");
  EXPECT_NE(readUntil(screen.master, "!01DIO").find("!01DIO"), std::string::npos);
  put(screen.master, "\x04");
  EXPECT_EQ(brix.wait(kWaitMs).status, 0);
}

TEST(ToolTerminal, PipedInputIsSentAndTheRepliesShown) {
  const TempDir dir;
  const std::string keys = dir.write("keys", "$01M\r");
  const BrixRun text = runBrix({{"uart", "term", "COM8"}, {}, keys});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out, "!01DIO\r");
  const BrixRun hex = runBrix({{"uart", "term", "COM8", "--hex"}, {}, keys});
  EXPECT_EQ(hex.out, "21 30 31 44 49 4F 0D\r\n");
  const BrixRun lines = runBrix({{"uart", "term", "COM8", "--line"}, {}, keys});
  EXPECT_NE(lines.out.find("> !01DIO"), std::string::npos) << lines.out;
}

}  // namespace
