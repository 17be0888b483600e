// The Linux hooks of the serial device: termios through the termios2 calls (which also carry
// arbitrary baud rates), exclusive opens (flock + TIOCEXCL), and waits that a close ends through
// the port's eventfd: in an epoll set for the input of a port the library opened, in ppoll
// otherwise.
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/kernel.h"
#include "platform/serial_os.h"

// What names a descriptor's file: a record whose descriptor names another file now (closed
// behind the library's back and reused) is stale.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode;
  }
};

struct OsPort {
  termios2 saved{};  // restored on close
  FileIdentity identity;
  int wake = -1;  // eventfd, readable once the port is closing: ends every wait
  // An epoll set of the descriptor's input and the wake descriptor, for a port the library
  // opened (-1: reads wait in ppoll). Registered once, it spares each wait the setting up and
  // taking down of ppoll's wait queues.
  int inputWaits = -1;
  bool adopted = false;  // opened by the application, perhaps blocking: wait before I/O
  // The last read brought a byte and nothing was written since: more of the burst is likely
  // there, so the next read tries before it waits.
  std::atomic<bool> inBurst{false};
  OsPort() = default;
  OsPort(const OsPort&) = delete;
  OsPort& operator=(const OsPort&) = delete;
  ~OsPort() {
    if (inputWaits >= 0) close(inputWaits);
    if (wake >= 0) close(wake);
  }
};

namespace {

bool identityOf(int fd, FileIdentity* identity) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return false;
  *identity = FileIdentity{info.st_dev, info.st_ino};
  return true;
}

constexpr uint32_t kInputTag = 0;
constexpr uint32_t kWakeTag = 1;

bool watch(int set, int fd, uint32_t tag) {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u32 = tag;
  return epoll_ctl(set, EPOLL_CTL_ADD, fd, &event) == 0;
}

// The epoll set of fd's input and the wake descriptor; -1 when it cannot be had (reads then wait
// in ppoll). Only for a descriptor the library owns: the application may close and reuse its own.
int inputWaitsOf(int fd, int wake) {
  const int set = epoll_create1(EPOLL_CLOEXEC);
  if (set >= 0 && watch(set, fd, kInputTag) && watch(set, wake, kWakeTag)) return set;
  if (set >= 0) close(set);
  return -1;
}

// The port of fd with its settings from before the open and its wake descriptor; null when
// either cannot be had.
std::shared_ptr<OsPort> newPort(int fd, const termios2& saved, bool adopted) {
  auto port = std::make_shared<OsPort>();
  port->saved = saved;
  port->adopted = adopted;
  port->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (port->wake < 0 || !identityOf(fd, &port->identity)) return nullptr;
  if (!adopted) port->inputWaits = inputWaitsOf(fd, port->wake);
  return port;
}

int fdOf(KOR_HANDLE port) {
  return port > 0 && port <= INT_MAX ? static_cast<int>(port) : -1;
}

timespec timespecOf(int64_t ns) {
  return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

// What the waits return once the port is closing.
constexpr int kPortClosing = -1;

// The time left until deadline in *left, or null for no deadline; a deadline that has passed
// leaves no time, so a wait still looks once.
const timespec* timeLeft(int64_t deadline, timespec* left) {
  if (deadline == kNoDeadline) return nullptr;
  *left = timespecOf(std::max<int64_t>(deadline - platform_MonotonicNs(), 0));
  return left;
}

// Waits for events on fd until deadline (kNoDeadline: none) or until the port's wake descriptor
// fires; EINTR-safe. Returns the revents, 0 on time-out, kPortClosing once the port is closing.
int pollUntil(int fd, int wake, short events, int64_t deadline) {
  for (;;) {
    timespec left{};
    pollfd entries[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
    const int result = ppoll(entries, 2, timeLeft(deadline, &left), nullptr);
    if (result > 0) return entries[1].revents != 0 ? kPortClosing : entries[0].revents;
    if (result == 0) return 0;
    if (errno != EINTR) return POLLERR;
  }
}

// pollUntil for input, through the port's epoll set where it has one (the epoll events have the
// poll values).
int waitForInput(int fd, const OsPort& port, int64_t deadline) {
  // Kernels before 5.11 (and tools that emulate system calls) have no epoll_pwait2, and sandboxes
  // may refuse calls they do not know with EPERM: once it fails but for EINTR, every read waits
  // in ppoll.
  static std::atomic<bool> epollWaitMissing{false};
  if (port.inputWaits < 0 || epollWaitMissing.load(std::memory_order_relaxed)) {
    return pollUntil(fd, port.wake, POLLIN, deadline);
  }
  for (;;) {
    timespec left{};
    epoll_event events[2]{};
    const int result = epoll_pwait2(port.inputWaits, events, 2, timeLeft(deadline, &left), nullptr);
    if (result > 0) {
      int revents = 0;
      for (int i = 0; i < result; ++i) {
        if (events[i].data.u32 == kWakeTag) return kPortClosing;
        revents |= static_cast<int>(events[i].events);
      }
      return revents;
    }
    if (result == 0) return 0;
    if (errno != EINTR) {
      epollWaitMissing.store(true, std::memory_order_relaxed);
      return pollUntil(fd, port.wake, POLLIN, deadline);
    }
  }
}

// True when a wait for events (POLLIN or POLLOUT) ended with the port ready for them.
bool ready(int events, short wanted) {
  return events != kPortClosing && (events & wanted) != 0;
}

// A pty master is the far end of a terminal (the virtual controller's side of its lines), never
// a serial port.
bool isPtyMaster(int fd) {
  unsigned int number = 0;
  return ioctl(fd, TIOCGPTN, &number) == 0;
}

struct BaudCode {
  uint32_t rate;
  tcflag_t code;
};
constexpr BaudCode kStandardRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

tcflag_t baudCodeOf(uint32_t rate) {
  for (const BaudCode& entry : kStandardRates) {
    if (entry.rate == rate) return entry.code;
  }
  return BOTHER;
}

constexpr tcflag_t kDataBitsCodes[] = {CS5, CS6, CS7, CS8};

// A serial port never edits or echoes what passes: no canonical mode, no character mapping.
void makeRaw(termios2* tio) {
  tio->c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXANY);
  tio->c_oflag &= ~OPOST;
  tio->c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  tio->c_cflag |= CREAD | CLOCAL;
  tio->c_cc[VMIN] = 1;
  tio->c_cc[VTIME] = 0;
}

SerialLineSettings settingsOf(const termios2& tio) {
  SerialLineSettings settings;
  settings.baudRate = tio.c_ospeed;
  settings.byteSize = 5;
  for (uint8_t i = 0; i < 4; ++i) {
    if ((tio.c_cflag & CSIZE) == kDataBitsCodes[i]) settings.byteSize = static_cast<uint8_t>(5 + i);
  }
  if (tio.c_cflag & PARENB) {
    const bool odd = (tio.c_cflag & PARODD) != 0;
    if (tio.c_cflag & CMSPAR) {
      settings.parity = odd ? kParityMark : kParitySpace;
    } else {
      settings.parity = odd ? kParityOdd : kParityEven;
    }
  }
  settings.stopBits = (tio.c_cflag & CSTOPB) ? kStopBitsTwo : kStopBitsOne;
  if (tio.c_iflag & INPCK) settings.flags |= kLineParityCheck;
  if (tio.c_cflag & CRTSCTS) settings.flags |= kLineOutxCtsFlow;
  if (tio.c_iflag & IXON) settings.flags |= kLineOutX;
  if (tio.c_iflag & IXOFF) settings.flags |= kLineInX;
  return settings;
}

void applySettings(const SerialLineSettings& s, termios2* tio) {
  tio->c_cflag &= ~(CBAUD | CIBAUD | CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  tio->c_cflag |= baudCodeOf(s.baudRate) | kDataBitsCodes[s.byteSize - 5];
  tio->c_ispeed = s.baudRate;
  tio->c_ospeed = s.baudRate;
  switch (s.parity) {
    case kParityOdd:
      tio->c_cflag |= PARENB | PARODD;
      break;
    case kParityEven:
      tio->c_cflag |= PARENB;
      break;
    case kParityMark:
      tio->c_cflag |= PARENB | CMSPAR | PARODD;
      break;
    case kParitySpace:
      tio->c_cflag |= PARENB | CMSPAR;
      break;
    default:
      break;
  }
  // termios has no one and a half stop bits; UARTs send 1.5 for CSTOPB with five data bits.
  if (s.stopBits != kStopBitsOne) tio->c_cflag |= CSTOPB;
  if (s.flags & kLineOutxCtsFlow) tio->c_cflag |= CRTSCTS;
  tio->c_iflag &= ~(INPCK | IXON | IXOFF);
  if (s.flags & kLineParityCheck) tio->c_iflag |= INPCK;
  if (s.flags & kLineOutX) tio->c_iflag |= IXON;
  if (s.flags & kLineInX) tio->c_iflag |= IXOFF;
}

// fd 0 is the backplane's handle in the API, so a device never gets it.
int avoidFdZero(int fd) {
  if (fd != 0) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 1);
  close(fd);
  return moved;
}

int openExclusive(const std::string& path) {
  const int fd = avoidFdZero(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::string serialos_DefaultPath(int number) {
  const std::string variable = "BRIX_COM" + std::to_string(number);
  const char* configured = std::getenv(variable.c_str());
  if (configured != nullptr && *configured != '\0') return configured;
  return "/dev/ttyS" + std::to_string(number - 1);
}

// A terminal keeps no time-outs: *timeouts is left as it is.
std::shared_ptr<OsPort> serialos_Open(const std::string& path, KOR_HANDLE* handle,
                                      SerialLineSettings* settings, SerialTimeouts*) {
  const int fd = openExclusive(path);
  if (fd < 0) return nullptr;
  termios2 saved{};
  const bool gotState = ioctl(fd, TCGETS2, &saved) == 0;
  termios2 raw = saved;
  makeRaw(&raw);
  // A device left in its old mode (echo, line editing) would garble every exchange.
  std::shared_ptr<OsPort> port =
      gotState && ioctl(fd, TCSETS2, &raw) == 0 ? newPort(fd, saved, false) : nullptr;
  if (port == nullptr) {
    if (gotState) ioctl(fd, TCSETS2, &saved);
    ioctl(fd, TIOCNXCL);
    close(fd);
    return nullptr;
  }
  *settings = settingsOf(raw);
  *handle = fd;
  return port;
}

// A terminal the application opened itself, for reading and writing as every port is, becomes a
// port with the settings it has. The virtual controller keeps its own descriptors out of reach:
// its masters are no serial ports and what it keeps open of a slave is read-only.
std::shared_ptr<OsPort> serialos_Adopt(KOR_HANDLE handle, SerialLineSettings* settings,
                                       SerialTimeouts*) {
  const int fd = fdOf(handle);
  if (fd < 0 || isatty(fd) == 0 || isPtyMaster(fd)) return nullptr;
  const int mode = fcntl(fd, F_GETFL);
  if (mode < 0 || (mode & O_ACCMODE) != O_RDWR) return nullptr;
  termios2 saved{};
  if (ioctl(fd, TCGETS2, &saved) != 0) return nullptr;
  std::shared_ptr<OsPort> port = newPort(fd, saved, true);
  if (port != nullptr) *settings = settingsOf(saved);
  return port;
}

bool serialos_Current(KOR_HANDLE handle, const OsPort& port) {
  FileIdentity identity;
  return identityOf(fdOf(handle), &identity) && identity == port.identity;
}

void serialos_Wake(KOR_HANDLE, OsPort& port) {
  const uint64_t one = 1;
  (void)!write(port.wake, &one, sizeof one);
}

bool serialos_Close(KOR_HANDLE handle, OsPort& port) {
  const int fd = fdOf(handle);
  ioctl(fd, TCSETS2, &port.saved);
  ioctl(fd, TIOCNXCL);
  return close(fd) == 0;
}

// Nothing is kept beside the ports.
void serialos_ReleaseAll() {}

bool serialos_ApplySettings(KOR_HANDLE handle, OsPort&, const SerialLineSettings& settings) {
  const int fd = fdOf(handle);
  termios2 tio{};
  if (ioctl(fd, TCGETS2, &tio) != 0) return false;
  applySettings(settings, &tio);
  return ioctl(fd, TCSETS2, &tio) == 0;
}

// A terminal keeps no time-outs: every wait of this layer has its own deadline.
void serialos_DeviceTimeouts(KOR_HANDLE, OsPort&, SerialTimeouts*) {}

bool serialos_ApplyTimeouts(KOR_HANDLE, OsPort&, const SerialTimeouts&) {
  return true;
}

bool serialos_Purge(KOR_HANDLE handle, OsPort&, bool output, bool input) {
  const int queue = output && input ? TCIOFLUSH : (output ? TCOFLUSH : TCIFLUSH);
  return ioctl(fdOf(handle), TCFLSH, queue) == 0;
}

bool serialos_Write(KOR_HANDLE handle, OsPort& port, const void* data, size_t count,
                    int64_t deadlineNs) {
  const int fd = fdOf(handle);
  port.inBurst.store(false, std::memory_order_relaxed);
  const auto* next = static_cast<const uint8_t*>(data);
  while (count > 0) {
    if (port.adopted && !ready(pollUntil(fd, port.wake, POLLOUT, deadlineNs), POLLOUT)) {
      return false;
    }
    const ssize_t written = write(fd, next, count);
    if (written > 0) {
      next += written;
      count -= static_cast<size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && errno == EAGAIN) {
      if (!ready(pollUntil(fd, port.wake, POLLOUT, deadlineNs), POLLOUT)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Exactly one byte is taken from the device, so what follows it stays there for the program's
// own calls. A port the library opened does not block: within a burst it reads first and waits
// only when nothing is there, so the bytes of a reply cost one system call each and one wait in
// all; the first read after a write waits first, as a reply cannot be there yet. An adopted
// descriptor may block, so it waits for input before every read.
bool serialos_ReadByte(KOR_HANDLE handle, OsPort& port, uint8_t* byte, int64_t deadlineNs) {
  const int fd = fdOf(handle);
  bool waitFirst = port.adopted || !port.inBurst.load(std::memory_order_relaxed);
  for (;;) {
    if (waitFirst && !ready(waitForInput(fd, port, deadlineNs), POLLIN)) {
      port.inBurst.store(false, std::memory_order_relaxed);
      return false;
    }
    waitFirst = port.adopted;
    const ssize_t got = read(fd, byte, 1);
    if (got == 1) {
      port.inBurst.store(true, std::memory_order_relaxed);
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) {
      waitFirst = true;
      continue;
    }
    port.inBurst.store(false, std::memory_order_relaxed);
    return false;  // end of file, hang-up or another failure
  }
}

void serialos_SleepUntilNs(int64_t deadlineNs) {
  const timespec until = timespecOf(deadlineNs);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}
