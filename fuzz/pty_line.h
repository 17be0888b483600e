// A pseudo-terminal whose far end the fuzz target writes, opened by the library as a serial
// port: the bytes travel the real device, platform reads and receive loop.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "BrixSDK_CE.h"

class PtyLine {
 public:
  static constexpr uint32_t kReceiveTimeoutMs = 50;

  PtyLine() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) std::abort();
    setenv("BRIX_COM42", ptsname(master_), 1);
    port_ = uart_OpenEx("COM42:,115200,N,8,1");
    if (port_ == KOR_INVALID_HANDLE) std::abort();
    uart_SetTimeOut(port_, kReceiveTimeoutMs, 1);
  }

  KOR_HANDLE port() const { return port_; }

  void Send(const uint8_t* data, size_t size) {
    while (size > 0) {
      const ssize_t written = write(master_, data, size);
      if (written <= 0) std::abort();
      data += written;
      size -= static_cast<size_t>(written);
    }
  }

  // Reads what the receive left on the line, which must be exactly count bytes: fewer means
  // the receive took bytes it did not report.
  void Drain(size_t count) {
    const int fd = static_cast<int>(port_);
    uint8_t scrap[256];
    while (count > 0) {
      pollfd ready{fd, POLLIN, 0};
      if (poll(&ready, 1, 1000) != 1) __builtin_trap();
      const ssize_t got = read(fd, scrap, count < sizeof scrap ? count : sizeof scrap);
      if (got > 0) count -= static_cast<size_t>(got);
    }
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 0) != 0) __builtin_trap();
  }

 private:
  int master_ = -1;
  KOR_HANDLE port_ = KOR_INVALID_HANDLE;
};
