// The CPU an exchange of "#023" + CR for a reply up to CR costs with nothing but system calls, for
// each way of reading it, against the peer-comparison kit's responder: the floor under
// uart_SendCmd. Rounds run every way in turn, so a shared host's drifts hit them alike; each
// figure is the median over rounds of its ratio to the per-byte client's of the same round.
//
//   contract_floor --dev PATH [-n N] [--rounds R]
//
//   per-byte     poll + read(1) for every byte (the kit's C-byte)
//   block        poll + read of all that is there (the kit's C-block; takes bytes past the CR)
//   ppoll        purge, write, ppoll on the port and a wake eventfd, read(1) until EAGAIN
//   epoll        the same, waiting in an epoll set registered once
//   epoll-kept   epoll without the purge
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kReplyLength = 9;  // ">+05.123" + CR
constexpr int kTimeoutMs = 1000;
constexpr int kWarmUp = 500;

struct Line {
  int fd = -1;
  int wake = -1;
  int waits = -1;  // epoll set of fd and wake
};

enum class Way { kPerByte, kBlock, kPpoll, kEpoll, kEpollKept };
constexpr Way kWays[] = {Way::kPerByte, Way::kBlock, Way::kPpoll, Way::kEpoll, Way::kEpollKept};
constexpr const char* kNames[] = {"per-byte", "block", "ppoll", "epoll", "epoll-kept"};

double cpuUs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec * 1e6 + usage.ru_utime.tv_usec + usage.ru_stime.tv_sec * 1e6 +
         usage.ru_stime.tv_usec;
}

bool waitInput(const Line& line, Way way) {
  if (way == Way::kPpoll) {
    pollfd entries[2] = {{line.fd, POLLIN, 0}, {line.wake, POLLIN, 0}};
    const timespec limit{kTimeoutMs / 1000, 0};
    return ppoll(entries, 2, &limit, nullptr) > 0;
  }
  epoll_event events[2]{};
  const timespec limit{kTimeoutMs / 1000, 0};
  return epoll_pwait2(line.waits, events, 2, &limit, nullptr) > 0;
}

bool pollInput(const Line& line) {
  pollfd entry{line.fd, POLLIN, 0};
  return poll(&entry, 1, kTimeoutMs) > 0;
}

// One exchange; false when the reply did not come whole.
bool exchange(const Line& line, Way way) {
  if (way == Way::kPpoll || way == Way::kEpoll) ioctl(line.fd, TCFLSH, TCIOFLUSH);
  if (write(line.fd, "#023\r", 5) != 5) return false;
  char reply[64];
  int length = 0;
  bool waitFirst = true;
  while (length < kReplyLength) {
    const bool perCall = way == Way::kPerByte || way == Way::kBlock;
    if ((perCall || waitFirst) && !(perCall ? pollInput(line) : waitInput(line, way))) {
      return false;
    }
    const size_t room = way == Way::kBlock ? sizeof reply - static_cast<size_t>(length) : 1;
    const ssize_t got = read(line.fd, reply + length, room);
    waitFirst = got < 0 && errno == EAGAIN;
    if (got > 0) length += static_cast<int>(got);
    if (got < 0 && !waitFirst) return false;
  }
  return length == kReplyLength && reply[kReplyLength - 1] == '\r';
}

// CPU microseconds per exchange over n exchanges, -1 on a failed one.
double cpuPerExchange(const Line& line, Way way, long n) {
  for (int i = 0; i < kWarmUp; ++i) {
    if (!exchange(line, way)) return -1;
  }
  const double start = cpuUs();
  for (long i = 0; i < n; ++i) {
    if (!exchange(line, way)) return -1;
  }
  return (cpuUs() - start) / n;
}

bool openLine(const char* path, Line* line) {
  line->fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  termios tio{};
  if (line->fd < 0 || tcgetattr(line->fd, &tio) != 0) return false;
  cfmakeraw(&tio);
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  line->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  line->waits = epoll_create1(EPOLL_CLOEXEC);
  epoll_event input{EPOLLIN, {}};
  epoll_event wake{EPOLLIN, {}};
  return tcsetattr(line->fd, TCSANOW, &tio) == 0 && line->wake >= 0 && line->waits >= 0 &&
         epoll_ctl(line->waits, EPOLL_CTL_ADD, line->fd, &input) == 0 &&
         epoll_ctl(line->waits, EPOLL_CTL_ADD, line->wake, &wake) == 0;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::string dev;
  long n = 5000;
  int rounds = 12;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--dev") dev = argv[i + 1];
    if (key == "-n") n = std::max(1L, std::atol(argv[i + 1]));
    if (key == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
  }
  Line line;
  if (dev.empty() || !openLine(dev.c_str(), &line)) {
    std::fprintf(stderr, "usage: contract_floor --dev PATH [-n N] [--rounds R] (%s)\n",
                 std::strerror(errno));
    return 2;
  }
  constexpr size_t kWayCount = sizeof kWays / sizeof kWays[0];
  std::vector<double> cpu[kWayCount];
  std::vector<double> ratio[kWayCount];
  for (int round = 0; round < rounds; ++round) {
    double perByte = 0;
    for (size_t w = 0; w < kWayCount; ++w) {
      const double us = cpuPerExchange(line, kWays[w], n);
      if (us < 0) {
        std::fprintf(stderr, "%s: a reply did not come\n", kNames[w]);
        return 1;
      }
      if (kWays[w] == Way::kPerByte) perByte = us;
      cpu[w].push_back(us);
      ratio[w].push_back(us / perByte);
    }
  }
  for (size_t w = 0; w < kWayCount; ++w) {
    std::printf("RESULT kind=floor way=%s rounds=%d n=%ld cpu_us_per_rt=%.2f x_per_byte=%.3f\n",
                kNames[w], rounds, n, median(cpu[w]), median(ratio[w]));
  }
  return 0;
}
