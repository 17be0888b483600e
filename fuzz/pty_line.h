// A pseudo-terminal whose far end the fuzz target writes, opened by the library as a serial
// port: the bytes travel the real device, platform reads and receive loop.
#pragma once

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "BrixSDK_CE.h"

class PtyLine {
 public:
  // A receive that ends on a byte gets a long time-out, so that a slow line never cuts it short;
  // one that must wait out its time-out gets a short one, so that the run stays fast.
  static constexpr uint32_t kLongReceiveTimeoutMs = 1000;
  static constexpr uint32_t kShortReceiveTimeoutMs = 10;
  // A receive that only looks whether a byte is there.
  static constexpr uint32_t kNoWait = 0;

  PtyLine() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) std::abort();
    setenv("BRIX_COM42", ptsname(master_), 1);
    port_ = uart_OpenEx("COM42:,115200,N,8,1");
    if (port_ == KOR_INVALID_HANDLE) std::abort();
  }

  KOR_HANDLE port() const { return port_; }

  void Send(const uint8_t* data, size_t size) {
    while (size > 0) {
      const ssize_t written = write(master_, data, size);
      // The fuzzer's timer signal can interrupt a write that waits for room on the line.
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) std::abort();
      data += written;
      size -= static_cast<size_t>(written);
    }
  }

  // Sets the time-out of the next receive. One that is to time out starts only once the whole
  // stream waits at the port, so that its silence begins after the last byte and not before.
  void PrepareReceive(size_t streamSize, bool timesOut) {
    if (timesOut) WaitQueued(streamSize);
    uart_SetTimeOut(port_, timesOut ? kShortReceiveTimeoutMs : kLongReceiveTimeoutMs, 1);
  }

  // Takes what the receive left through the library, which must be exactly count bytes: fewer
  // means the receive took bytes it did not report, more that it left some it should have
  // taken. The library may hold read-ahead bytes of the line, so the line's descriptor alone
  // would not tell. The last error stays as the receive left it.
  void Drain(size_t count) {
    const uint32_t error = kor_GetLastError();
    std::vector<uint8_t> rest(count + 1);
    uart_SetTimeOut(port_, kLongReceiveTimeoutMs, 1);
    if (count > 0 && uart_BinRecv(port_, rest.data(), static_cast<uint32_t>(count)) != 1) {
      __builtin_trap();
    }
    uart_SetTimeOut(port_, kNoWait, 1);
    if (uart_BinRecv(port_, rest.data(), 1) != 0) __builtin_trap();
    kor_SetLastError(error);
  }

 private:
  void WaitQueued(size_t count) {
    const int fd = static_cast<int>(port_);
    for (int waits = 0;; ++waits) {
      int queued = 0;
      if (ioctl(fd, FIONREAD, &queued) != 0) std::abort();
      if (static_cast<size_t>(queued) >= count) return;
      if (waits == 10000) __builtin_trap();  // a second without the bytes: the line lost them
      usleep(100);
    }
  }

  int master_ = -1;
  KOR_HANDLE port_ = KOR_INVALID_HANDLE;
};
