// Closing a port while other threads use its handle, and what the library takes for a port: once
// uart_Close has returned, the descriptor number is never written or closed on the strength of
// the old handle, and the virtual controller's own descriptors are never adopted.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "serial_fixture.h"

namespace {

using UartClose = SerialLineTest;

const uint8_t* bytes(const char* text) {
  return reinterpret_cast<const uint8_t*>(text);
}

// One call of every function that takes a port handle.
std::vector<std::function<void(KOR_HANDLE)>> everyCall() {
  return {
      [](KOR_HANDLE p) { uart_Write(p, "STALE"); },
      [](KOR_HANDLE p) { uart_Send(p, "STALE"); },
      [](KOR_HANDLE p) {
        char reply[kReplySize];
        uart_Read(p, reply);
      },
      [](KOR_HANDLE p) {
        char reply[kReplySize];
        uart_Recv(p, reply);
      },
      [](KOR_HANDLE p) {
        char reply[kReplySize];
        uart_SendCmd(p, "STALE", reply);
      },
      [](KOR_HANDLE p) { uart_BinSend(p, bytes(""), 0); },
      [](KOR_HANDLE p) { uart_BinSend(p, bytes("STALE"), 5); },
      [](KOR_HANDLE p) {
        uint8_t reply[1];
        uart_BinRecv(p, reply, 1);
      },
      [](KOR_HANDLE p) {
        uint8_t reply[1];
        uart_BinSendCmd(p, bytes("STALE"), 5, reply, 1);
      },
      [](KOR_HANDLE p) { uart_SetTimeOut(p, 5, 0); },
      [](KOR_HANDLE p) { uart_SetTerminator(p, "\r"); },
      [](KOR_HANDLE p) { uart_EnableCheckSum(p, 0); },
  };
}

class Hammer {
 public:
  Hammer(KOR_HANDLE port, const std::vector<std::function<void(KOR_HANDLE)>>& calls) {
    for (const auto& call : calls) {
      threads_.emplace_back([this, port, call] {
        while (!stop_) call(port);
      });
    }
  }
  ~Hammer() {
    stop_ = true;
    for (std::thread& thread : threads_) thread.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

off_t sizeOf(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 ? info.st_size : -1;
}

// The file the program opens next usually gets the closed port's number; the calls that keep
// coming on the old handle must neither write into it nor close it.
TEST_F(UartClose, ACloseRacingEveryCallLeavesTheNumberAlone) {
  const std::string victimPath = ::testing::TempDir() + "uart_close_victim";
  const auto calls = everyCall();
  for (int round = 0; round < 12; ++round) {
    const KOR_HANDLE port = uart_Open(kConfig);
    ASSERT_NE(port, KOR_INVALID_HANDLE);
    ASSERT_EQ(uart_SetTimeOut(port, 5, 0), 1);
    int victim = -1;
    {
      Hammer hammer(port, calls);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      EXPECT_EQ(uart_Close(port), 1);
      victim = open(victimPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      ASSERT_GE(victim, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(uart_Write(port, "STALE"), 0);
    EXPECT_EQ(uart_Close(port), 0);
    EXPECT_EQ(sizeOf(victim), 0) << "round " << round << ", descriptor " << victim;
    EXPECT_NE(fcntl(victim, F_GETFD), -1) << "the program's own file was closed";
    close(victim);
    unlink(victimPath.c_str());
  }
}

// A close does not wait out a read that waits long: it wakes it, and the receive then ends by
// its own time-out.
TEST_F(UartClose, CloseWakesAReadThatWaits) {
  const KOR_HANDLE port = uart_Open(kConfig);
  ASSERT_NE(port, KOR_INVALID_HANDLE);
  ASSERT_EQ(uart_SetTimeOut(port, 10000, 2), 1);  // a port read waits 10 s
  std::atomic<double> receiveMs{0};
  std::thread receiver([&] {
    uint8_t reply[1];
    const uint64_t start = steadyNs();
    uart_BinRecv(port, reply, 1);
    receiveMs = msSince(start);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const uint64_t start = steadyNs();
  EXPECT_EQ(uart_Close(port), 1);
  EXPECT_LT(msSince(start), 2000.0);
  receiver.join();
  EXPECT_LT(receiveMs.load(), 2000.0);
}

// Every terminal descriptor of this process beyond the standard three is the virtual
// controller's: none of them is a port, and its line keeps working.
TEST_F(UartClose, TheControllersOwnDescriptorsAreNeverAdopted) {
  std::vector<int> terminals;
  DIR* directory = opendir("/proc/self/fd");
  ASSERT_NE(directory, nullptr);
  while (const dirent* entry = readdir(directory)) {
    const int fd = std::atoi(entry->d_name);
    if (fd > STDERR_FILENO && fd != dirfd(directory) && isatty(fd)) terminals.push_back(fd);
  }
  closedir(directory);
  ASSERT_GE(terminals.size(), 2u) << "the line's master and the slave it keeps open";
  for (int fd : terminals) {
    const KOR_HANDLE handle = static_cast<KOR_HANDLE>(fd);
    EXPECT_EQ(uart_Write(handle, "x"), 0) << fd;
    EXPECT_EQ(uart_BinSend(handle, bytes("x"), 1), 0) << fd;
    EXPECT_EQ(uart_Close(handle), 0) << fd;
    EXPECT_NE(fcntl(fd, F_GETFD), -1) << fd << " was closed";
  }
  const KOR_HANDLE port = Open();
  Script({"q\r", "a\r"});
  char reply[kReplySize];
  EXPECT_EQ(uart_SendCmd(port, "q", reply), 1);
  EXPECT_STREQ(reply, "a");
}

}  // namespace
