// Native Linux helper of the Windows test stage: joins pairs of pseudo-terminals like null-modem
// cables and links their slaves into a Wine prefix, so that a Windows program under Wine opens
// "COM<n>:" and the virtual controller in the same program serves the far end, COM<n + offset>.
//
//   line_bridge DOSDEVICES OFFSET FIRST LAST
//
// Prints "ready" once every link is in place, then copies bytes both ways until SIGTERM or
// SIGINT. The slaves stay open here too, so a master never reads a hang-up while Wine has no
// handle open. Bytes that a side cannot take (nobody reads it and its queue is full) are dropped.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Pty {
  int master = -1;
  int slave = -1;
  std::string path;
};

volatile sig_atomic_t gStop = 0;

void onSignal(int) {
  gStop = 1;
}

bool openPty(Pty* pty) {
  pty->master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (pty->master < 0 || grantpt(pty->master) != 0 || unlockpt(pty->master) != 0) return false;
  char path[64] = {};
  if (ptsname_r(pty->master, path, sizeof path) != 0) return false;
  pty->path = path;
  pty->slave = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pty->slave < 0) return false;
  termios raw{};
  tcgetattr(pty->slave, &raw);
  cfmakeraw(&raw);
  return tcsetattr(pty->slave, TCSANOW, &raw) == 0;
}

bool linkCom(const std::string& dosdevices, int number, const std::string& target) {
  const std::string link = dosdevices + "/com" + std::to_string(number);
  unlink(link.c_str());
  return symlink(target.c_str(), link.c_str()) == 0;
}

// Moves what from has to to; returns the bytes that to could not take.
size_t forward(int from, int to) {
  char buffer[4096];
  const ssize_t got = read(from, buffer, sizeof buffer);
  if (got <= 0) return 0;
  ssize_t sent = 0;
  while (sent < got) {
    const ssize_t done = write(to, buffer + sent, static_cast<size_t>(got - sent));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return static_cast<size_t>(got - sent);
    sent += done;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s DOSDEVICES OFFSET FIRST LAST\n", argv[0]);
    return 2;
  }
  const std::string dosdevices = argv[1];
  const int offset = std::atoi(argv[2]);
  const int first = std::atoi(argv[3]);
  const int last = std::atoi(argv[4]);
  if (offset <= 0 || first < 1 || last < first || last + offset > 255) {
    std::fprintf(stderr, "line_bridge: COM numbers must stay within 1..255\n");
    return 2;
  }
  signal(SIGTERM, onSignal);
  signal(SIGINT, onSignal);

  // ends[2k] is the library's side of line k, ends[2k + 1] the virtual controller's.
  std::vector<Pty> ends(static_cast<size_t>(last - first + 1) * 2);
  for (int number = first; number <= last; ++number) {
    Pty& near = ends[static_cast<size_t>(number - first) * 2];
    Pty& far = ends[static_cast<size_t>(number - first) * 2 + 1];
    if (!openPty(&near) || !openPty(&far) || !linkCom(dosdevices, number, near.path) ||
        !linkCom(dosdevices, number + offset, far.path)) {
      std::perror("line_bridge");
      return 1;
    }
  }
  std::printf("ready\n");
  std::fflush(stdout);

  std::vector<pollfd> waits;
  for (const Pty& pty : ends) waits.push_back(pollfd{pty.master, POLLIN, 0});
  // Floods of the tests overfill a side on purpose: one total at the end, not a line per drop.
  size_t dropped = 0;
  while (!gStop) {
    // The slaves are open here, so no master reports a hang-up; a signal ends the wait.
    if (poll(waits.data(), waits.size(), -1) <= 0) continue;
    for (size_t i = 0; i < waits.size(); ++i) {
      if ((waits[i].revents & POLLIN) != 0) dropped += forward(ends[i].master, ends[i ^ 1].master);
    }
  }
  if (dropped != 0) std::fprintf(stderr, "line_bridge: dropped %zu bytes in all\n", dropped);
  return 0;
}
