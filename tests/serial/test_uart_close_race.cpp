// Closing a port while other threads use its handle, and what the library takes for a port: once
// uart_Close has returned, the descriptor number is never written or closed on the strength of
// the old handle, and the virtual controller's own descriptors are never adopted (nor left open
// by a reset).
#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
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

// The bytes in the port's input queue, or -1 when it cannot be asked.
int64_t bytesWaiting(KOR_HANDLE port) {
#ifdef _WIN32
  DWORD errors = 0;
  COMSTAT status{};
  return ClearCommError(static_cast<HANDLE>(port), &errors, &status) ? status.cbInQue : -1;
#else
  int waiting = 0;
  return ioctl(static_cast<int>(port), FIONREAD, &waiting) == 0 ? waiting : -1;
#endif
}

// Whether done() came true within a bound generous enough for a starved machine.
bool eventually(const std::function<bool()>& done) {
  const uint64_t start = steadyNs();
  while (!done()) {
    if (msSince(start) > 20000.0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The port's read time-out in the receive tests, and the bound that tells a receive the close
// ended from one that waited out the port's time-out, with room for a starved machine.
constexpr uint32_t kPortTimeoutMs = 20000;
constexpr double kEndsBelowMs = kPortTimeoutMs / 2.0;

// Threads that each call one function on port, over and over, until the hammer goes.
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

// A regular file of the program's own, opened after a close: it usually gets the closed port's
// number.
class VictimFile {
 public:
#ifdef _WIN32
  VictimFile() : path_(::testing::TempDir() + "uart_close_victim") {
    handle_ = CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  ~VictimFile() {
    CloseHandle(handle_);
    DeleteFileA(path_.c_str());
  }
  bool Valid() const {
    return handle_ != INVALID_HANDLE_VALUE;
  }
  KOR_HANDLE handle() const {
    return static_cast<KOR_HANDLE>(handle_);
  }
  int64_t Size() const {
    LARGE_INTEGER size{};
    return GetFileSizeEx(handle_, &size) ? size.QuadPart : -1;
  }
  bool StillOpen() const {
    DWORD flags = 0;
    return GetHandleInformation(handle_, &flags) != 0;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  VictimFile() : path_(::testing::TempDir() + "uart_close_victim") {
    fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  }
  ~VictimFile() {
    close(fd_);
    unlink(path_.c_str());
  }
  bool Valid() const {
    return fd_ >= 0;
  }
  KOR_HANDLE handle() const {
    return static_cast<KOR_HANDLE>(fd_);
  }
  int64_t Size() const {
    struct stat info {};
    return fstat(fd_, &info) == 0 ? info.st_size : -1;
  }
  bool StillOpen() const {
    return fcntl(fd_, F_GETFD) != -1;
  }

 private:
  int fd_ = -1;
#endif
  const std::string path_;
};

// The calls that keep coming on the old handle after its close must neither write into the
// program's file nor close it.
TEST_F(UartClose, ACloseRacingEveryCallLeavesTheHandleAlone) {
  const auto calls = everyCall();
  for (int round = 0; round < 12; ++round) {
    const KOR_HANDLE port = uart_Open(kConfig);
    ASSERT_NE(port, KOR_INVALID_HANDLE);
    ASSERT_EQ(uart_SetTimeOut(port, 5, 0), 1);
    std::unique_ptr<VictimFile> victim;
    {
      Hammer hammer(port, calls);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      EXPECT_EQ(uart_Close(port), 1);
      victim = std::make_unique<VictimFile>();
      ASSERT_TRUE(victim->Valid());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(uart_Write(port, "STALE"), 0);
    EXPECT_EQ(uart_Close(port), 0);
    EXPECT_EQ(victim->Size(), 0) << "round " << round << ", same handle "
                                 << (victim->handle() == port);
    EXPECT_TRUE(victim->StillOpen()) << "the program's own file was closed";
  }
}

// A close ends the receives under way on other threads at once with a failure, however long the
// port's read and the receive's time-out would still wait. A receive under way fails as timed out;
// one that a starved thread had not yet begun finds the port closed.
TEST_F(UartClose, CloseEndsReceivesUnderWayAtOnce) {
  const std::function<int32_t(KOR_HANDLE)> receives[] = {
      [](KOR_HANDLE p) {
        char reply[kReplySize];
        return uart_Recv(p, reply);
      },
      [](KOR_HANDLE p) {
        uint8_t reply[4];
        return uart_BinRecv(p, reply, sizeof reply);
      },
  };
  for (const auto& receive : receives) {
    const KOR_HANDLE port = uart_Open(kConfig);
    ASSERT_NE(port, KOR_INVALID_HANDLE);
    ASSERT_EQ(uart_SetTimeOut(port, kPortTimeoutMs, 0), 1);  // the port's read and the receive's
    ASSERT_EQ(brixsim_SerialInject(kCom, "ab", 2), 1);       // a receive that has begun
    ASSERT_TRUE(eventually([&] { return bytesWaiting(port) > 0; }));
    // Several threads wait on the one port: the close must end every wait, not only one.
    constexpr int kReceivers = 3;
    int32_t results[kReceivers] = {-1, -1, -1};
    uint32_t errors[kReceivers] = {};
    std::atomic<int> calling{0};
    std::vector<std::thread> receivers;
    for (int i = 0; i < kReceivers; ++i) {
      receivers.emplace_back([&, i] {
        ++calling;
        results[i] = receive(port);
        errors[i] = kor_GetLastError();
      });
    }
    EXPECT_TRUE(eventually([&] { return calling == kReceivers; }));
    EXPECT_TRUE(eventually([&] { return bytesWaiting(port) == 0; })) << "the bytes were not taken";
    const uint64_t start = steadyNs();
    EXPECT_EQ(uart_Close(port), 1);
    EXPECT_LT(msSince(start), kEndsBelowMs) << "the close waited for the reads";
    for (std::thread& receiver : receivers) receiver.join();
    EXPECT_LT(msSince(start), kEndsBelowMs) << "a receive ran on after the close";
    for (int i = 0; i < kReceivers; ++i) {
      EXPECT_EQ(results[i], 0);
      EXPECT_TRUE(errors[i] == KOR_ERR_UART_READ_TIMEOUT || errors[i] == KOR_ERR_UART_OPEN)
          << std::hex << errors[i];
    }
  }
}

// Receivers that wait together on one port and a byte that arrives for them: one takes it and the
// others go on waiting on the library's own deadline, never in a read the port's time-outs hold,
// so the close ends them at once. The race between the receivers is rare, hence the rounds. Only
// the Windows read looks at the input queue before it reads; the others read without blocking.
#ifdef _WIN32
TEST_F(UartClose, OneByteForManyReceiversLeavesNoReadHeld) {
  constexpr int kReceivers = 8;
  for (int round = 0; round < 40; ++round) {
    const KOR_HANDLE port = uart_Open(kConfig);
    ASSERT_NE(port, KOR_INVALID_HANDLE);
    ASSERT_EQ(uart_SetTimeOut(port, kPortTimeoutMs, 0), 1);
    std::atomic<int> calling{0};
    std::atomic<int> received{0};
    std::atomic<int> closedOut{0};
    std::vector<std::thread> receivers;
    for (int i = 0; i < kReceivers; ++i) {
      receivers.emplace_back([&] {
        ++calling;
        uint8_t byte = 0;
        if (uart_BinRecv(port, &byte, 1) == 1) {
          ++received;
        } else if (kor_GetLastError() == KOR_ERR_UART_READ_TIMEOUT ||
                   kor_GetLastError() == KOR_ERR_UART_OPEN) {
          ++closedOut;
        }
      });
    }
    EXPECT_TRUE(eventually([&] { return calling == kReceivers; }));
    ASSERT_EQ(brixsim_SerialInject(kCom, "a", 1), 1);
    EXPECT_TRUE(eventually([&] { return received == 1; })) << "round " << round;
    const uint64_t start = steadyNs();
    EXPECT_EQ(uart_Close(port), 1);
    for (std::thread& receiver : receivers) receiver.join();
    ASSERT_LT(msSince(start), kEndsBelowMs) << "round " << round << ": a read held the close";
    EXPECT_EQ(received, 1);
    EXPECT_EQ(closedOut, kReceivers - 1);
  }
}
#endif

#ifndef _WIN32
// A pseudo-terminal: the device of its slave /dev/pts/N, and N.
struct Terminal {
  dev_t device = 0;
  unsigned long number = 0;
};

// The terminal of line number.
Terminal terminalOf(int number) {
  char path[256];
  struct stat slave {};
  if (brixsim_SerialPath(number, path, sizeof path) != 1 || stat(path, &slave) != 0) return {};
  return {slave.st_rdev, std::strtoul(std::strrchr(path, '/') + 1, nullptr, 10)};
}

// The descriptors of this process on either end of terminal.
std::vector<int> descriptorsOf(const Terminal& terminal) {
  std::vector<int> ends;
  DIR* directory = opendir("/proc/self/fd");
  if (directory == nullptr) return {};
  while (const dirent* entry = readdir(directory)) {
    const int fd = std::atoi(entry->d_name);
    struct stat device {};
    unsigned int number = 0;
    if (fd == dirfd(directory) || fstat(fd, &device) != 0 || !S_ISCHR(device.st_mode)) continue;
    const bool isSlave = device.st_rdev == terminal.device;
    const bool isMaster = ioctl(fd, TIOCGPTN, &number) == 0 && number == terminal.number;
    if (isSlave || isMaster) ends.push_back(fd);
  }
  closedir(directory);
  return ends;
}

// The line's own descriptors are no ports of the application: the library never writes or closes
// them, and the line keeps working.
TEST_F(UartClose, TheControllersOwnDescriptorsAreNeverAdopted) {
  const std::vector<int> terminals = descriptorsOf(terminalOf(kCom));
  ASSERT_EQ(terminals.size(), 2u) << "the line's master and the slave it keeps open";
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

// A reset returns with the old line's terminal closed, so no descriptor of the old controller is
// still open when the program goes on. The new controller has no lines, which could take the
// terminal's number again.
TEST_F(UartClose, AResetReturnsWithTheOldLinesTerminalClosed) {
  constexpr int kSpareCom = 20;
  for (int round = 0; round < 20; ++round) {
    ASSERT_EQ(brixsim_SerialCreate(kSpareCom), 1);
    const Terminal terminal = terminalOf(kSpareCom);
    ASSERT_EQ(descriptorsOf(terminal).size(), 2u);
    ASSERT_EQ(brixsim_ResetFromText(""), 1) << brixsim_LastError();
    EXPECT_EQ(descriptorsOf(terminal).size(), 0u) << "round " << round;
  }
}
#endif

}  // namespace
