// A virtual serial line on Linux: the pty pair, and the thread that serves its master side,
// woken through an eventfd.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "serial/line_speed_posix.h"
#include "serial/serial_line.h"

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

}  // namespace

SerialLine::SerialLine(int number, std::shared_ptr<LinePeer> peer, SettingsSource settings)
    : number_(number), peer_(std::move(peer)), settings_(settings) {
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
  const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (slave < 0 || wake < 0) {
    close(master);
    if (slave >= 0) close(slave);
    if (wake >= 0) close(wake);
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
  master_ = master;
  slave_ = slave;
  wake_ = wake;
  slavePath_ = path;
}

// A pseudo-terminal keeps the speed its opener set (not the data bits or the parity).
std::optional<uint32_t> SerialLine::DeviceSpeed() const {
  return linespeed_Of(slave_);
}

SerialLine::~SerialLine() {
  RequestStop();
  Join();
  CloseEnds();
  closeFd(&wake_);
}

void SerialLine::Start() {
  if (Valid()) thread_ = std::thread([this] { Run(); });
}

void SerialLine::Wake() {
  const uint64_t one = 1;
  if (wake_ >= 0) (void)!write(wake_, &one, sizeof one);
}

void SerialLine::Join() {
  if (thread_.joinable()) thread_.join();
}

void SerialLine::CloseEnds() {
  closeFd(&master_);
  closeFd(&slave_);
}

// Sleeps for the peer, ending early when the line is being torn down.
bool SerialLine::Pause(uint32_t milliseconds) {
  const int64_t deadline = nowMs() + milliseconds;
  while (!stop_) {
    const int64_t left = deadline - nowMs();
    if (left <= 0) return true;
    pollfd wake{wake_, POLLIN, 0};
    if (poll(&wake, 1, static_cast<int>(left < INT_MAX ? left : INT_MAX)) > 0) {
      uint64_t count = 0;
      (void)!read(wake_, &count, sizeof count);
    }
  }
  return false;
}

// Writes all of bytes to the master, waiting for room; gives up when the line stops or hangs
// up. Runs on the line's thread only.
void SerialLine::Send(const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size() && !stop_ && !hangUp_ && master_ >= 0) {
    const ssize_t written = write(master_, bytes.data() + sent, bytes.size() - sent);
    if (written > 0) {
      sent += static_cast<size_t>(written);
      continue;
    }
    if (written < 0 && errno != EAGAIN && errno != EINTR) return;
    pollfd waits[2] = {{master_, POLLOUT, 0}, {wake_, POLLIN, 0}};
    if (poll(waits, 2, -1) > 0 && (waits[1].revents & POLLIN)) {
      uint64_t count = 0;
      (void)!read(wake_, &count, sizeof count);
    }
  }
}

// Waits for bytes from the library or a wake-up; a read of nothing means the slave side is
// gone.
void SerialLine::ServeOnce() {
  pollfd waits[2] = {{wake_, POLLIN, 0}, {master_, POLLIN, 0}};
  const nfds_t count = master_ >= 0 ? 2 : 1;
  if (poll(waits, count, -1) <= 0) return;
  if (waits[0].revents & POLLIN) {
    uint64_t value = 0;
    (void)!read(wake_, &value, sizeof value);
  }
  if (count < 2 || waits[1].revents == 0) return;
  char buffer[kChunk];
  const ssize_t got = read(master_, buffer, sizeof buffer);
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (got <= 0) {
    hangUp_ = true;  // the slave side is gone: nothing more can arrive
    return;
  }
  Deliver(std::string(buffer, static_cast<size_t>(got)));
}
