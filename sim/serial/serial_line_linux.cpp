// A virtual serial line on Linux: the pty pair, and the thread that serves its master side,
// woken through a wake event.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <thread>

#include "host/host_wake.h"
#include "serial/line_speed_linux.h"
#include "serial/serial_line.h"

struct SerialLineOs {
  int master = -1;
  int slave = -1;               // kept open so the master never reads a hang-up between two opens
  HostWake wake = kNoHostWake;  // a flag of the line changed
  std::thread thread;
};

namespace {

constexpr size_t kChunk = 4096;

int64_t nowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void closeFd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// Waits for the wake event and, where fd >= 0, for events on fd; clears the wake event when it
// was set. The events of fd that came.
short waitFor(HostWake wake, int fd, short events, int timeoutMs) {
  pollfd waits[2] = {{static_cast<int>(wake), POLLIN, 0}, {fd, events, 0}};
  if (poll(waits, fd >= 0 ? 2 : 1, timeoutMs) <= 0) return 0;
  if (waits[0].revents & POLLIN) hostwake_Clear(wake);
  return fd >= 0 ? waits[1].revents : 0;
}

}  // namespace

SerialLine::SerialLine(int number, std::shared_ptr<LinePeer> peer, SettingsSource settings)
    : number_(number), peer_(std::move(peer)), settings_(settings), os_(new SerialLineOs) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char path[64] = {};
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
      ptsname_r(master, path, sizeof path) != 0) {
    if (master >= 0) close(master);
    return;
  }
  // Read-only: the library adopts only terminals open both ways, so it never takes this for a
  // port the application opened.
  const int slave = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  const HostWake wake = hostwake_Make();
  if (slave < 0 || wake == kNoHostWake) {
    close(master);
    if (slave >= 0) close(slave);
    hostwake_Close(wake);
    return;
  }
  // Raw from the start, so nothing is echoed or edited before the library sets the line up, and
  // at the speed of a line nobody has set up yet (LineSettings' default).
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  cfsetspeed(&raw, B115200);
  tcsetattr(slave, TCSANOW, &raw);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  os_->master = master;
  os_->slave = slave;
  os_->wake = wake;
  slavePath_ = path;
}

bool SerialLine::Valid() const {
  return os_->master >= 0;
}

// A pseudo-terminal keeps the speed its opener set (not the data bits or the parity).
std::optional<uint32_t> SerialLine::DeviceSpeed() const {
  return linespeed_Of(os_->slave);
}

SerialLine::~SerialLine() {
  RequestStop();
  Join();
  CloseEnds();
  hostwake_Close(os_->wake);
}

void SerialLine::Start() {
  if (Valid()) os_->thread = std::thread([this] { Run(); });
}

void SerialLine::Wake() {
  hostwake_Signal(os_->wake);
}

void SerialLine::Join() {
  if (os_->thread.joinable()) os_->thread.join();
}

void SerialLine::CloseEnds() {
  closeFd(&os_->master);
  closeFd(&os_->slave);
}

// Sleeps for the peer, ending early when the line is being torn down.
bool SerialLine::Pause(uint32_t milliseconds) {
  const int64_t deadline = nowMs() + milliseconds;
  while (!stop_) {
    const int64_t left = deadline - nowMs();
    if (left <= 0) return true;
    waitFor(os_->wake, -1, 0, static_cast<int>(left < INT_MAX ? left : INT_MAX));
  }
  return false;
}

// Writes all of bytes to the master, waiting for room; gives up when the line stops or hangs
// up. Runs on the line's thread only.
void SerialLine::Send(const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size() && !stop_ && !hangUp_ && Valid()) {
    const ssize_t written = write(os_->master, bytes.data() + sent, bytes.size() - sent);
    if (written > 0) {
      sent += static_cast<size_t>(written);
      continue;
    }
    if (written < 0 && errno != EAGAIN && errno != EINTR) return;
    waitFor(os_->wake, os_->master, POLLOUT, -1);
  }
}

// Waits for bytes from the library or a wake-up; a read of nothing means the slave side is
// gone.
void SerialLine::ServeOnce() {
  if (waitFor(os_->wake, os_->master, POLLIN, -1) == 0) return;
  char buffer[kChunk];
  const ssize_t got = read(os_->master, buffer, sizeof buffer);
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (got <= 0) {
    hangUp_ = true;  // the slave side is gone: nothing more can arrive
    return;
  }
  Deliver(std::string(buffer, static_cast<size_t>(got)));
}
