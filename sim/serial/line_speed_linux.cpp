// termios2 carries the speed as a number (also one without a B constant), which the termios of
// the C library does not; the two headers cannot be included together, hence this file.
#include "serial/line_speed_linux.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

std::optional<uint32_t> linespeed_Of(int fd) {
  termios2 settings{};
  if (fd < 0 || ioctl(fd, TCGETS2, &settings) != 0) return std::nullopt;
  return settings.c_ospeed;
}
