// Wake events as eventfds: a write adds to the counter, a read takes it back to zero.
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "host/host_wake.h"

HostWake hostwake_Make() {
  const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  return fd < 0 ? kNoHostWake : fd;
}

// A saturated counter (EAGAIN) is set anyway.
void hostwake_Signal(HostWake wake) {
  if (wake == kNoHostWake) return;
  const uint64_t one = 1;
  while (write(static_cast<int>(wake), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void hostwake_Clear(HostWake wake) {
  if (wake == kNoHostWake) return;
  uint64_t count = 0;
  while (read(static_cast<int>(wake), &count, sizeof count) < 0 && errno == EINTR) {
  }
}

void hostwake_Close(HostWake wake) {
  if (wake != kNoHostWake) close(static_cast<int>(wake));
}
