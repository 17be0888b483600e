// Bytes a receive did not consume stay in the device, where the program's own calls on the
// handle (read, poll, tcflush) find them, and a later receive never sees bytes flushed there.
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "serial_fixture.h"

namespace {

class InputLeft : public SerialLineTest {
 protected:
  // Injects bytes at the far end and waits until all of them wait in the port's input.
  void Arrive(KOR_HANDLE port, const std::string& bytes) {
    int before = 0;
    ASSERT_EQ(ioctl(static_cast<int>(port), FIONREAD, &before), 0);
    ASSERT_EQ(brixsim_SerialInject(kCom, bytes.data(), bytes.size()), 1);
    const uint64_t start = steadyNs();
    while (Waiting(port) < before + static_cast<int>(bytes.size()) && msSince(start) < 5000) {
      usleep(1000);
    }
    ASSERT_EQ(Waiting(port), before + static_cast<int>(bytes.size()));
  }
  static int Waiting(KOR_HANDLE port) {
    int count = -1;
    ioctl(static_cast<int>(port), FIONREAD, &count);
    return count;
  }
  // What the program's own read() gets from the handle now.
  static std::string OwnRead(KOR_HANDLE port) {
    pollfd entry{static_cast<int>(port), POLLIN, 0};
    if (poll(&entry, 1, 0) != 1) return "(not readable)";
    char bytes[64];
    const ssize_t got = read(static_cast<int>(port), bytes, sizeof bytes);
    return got > 0 ? std::string(bytes, static_cast<size_t>(got)) : "(nothing)";
  }
};

TEST_F(InputLeft, ATextReceiveTakesItsReplyAndNothingAfterIt) {
  const KOR_HANDLE port = Open();
  char reply[kReplySize];
  Arrive(port, "one\rtwo\r");
  ASSERT_EQ(uart_Recv(port, reply), 1);
  EXPECT_STREQ(reply, "one");
  EXPECT_EQ(OwnRead(port), "two\r");

  // The program's own flush drops what waits, so the next receive gets only what came after it.
  Arrive(port, "old\rold2\r");
  ASSERT_EQ(uart_Recv(port, reply), 1);
  EXPECT_STREQ(reply, "old");
  ASSERT_EQ(tcflush(static_cast<int>(port), TCIFLUSH), 0);
  Arrive(port, "new\r");
  ASSERT_EQ(uart_Recv(port, reply), 1);
  EXPECT_STREQ(reply, "new");
}

TEST_F(InputLeft, ABinaryReceiveTakesItsCountAndNothingMore) {
  const KOR_HANDLE port = Open();
  Arrive(port, "123456");
  uint8_t block[2] = {};
  ASSERT_EQ(uart_BinRecv(port, block, sizeof block), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), sizeof block), "12");
  EXPECT_EQ(Waiting(port), 4);
  EXPECT_EQ(OwnRead(port), "3456");
}

}  // namespace
