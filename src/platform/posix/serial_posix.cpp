// Serial devices on Linux: termios through the termios2 calls (which also carry arbitrary baud
// rates), exclusive opens (flock + TIOCEXCL), and one-byte reads that wait in poll.
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "platform/com_names.h"
#include "platform/fault_injection.h"
#include "platform/kernel.h"
#include "platform/lasting.h"
#include "platform/serial_device.h"

namespace {

// How long a failed read waits when its time-out has no limit: long enough not to spin, short
// enough that the caller's own receive time-out still ends the receive.
constexpr int64_t kFailedReadPauseMs = 10;

struct PortState {
  termios2 saved{};  // restored on close
  SerialLineSettings settings;
  SerialTimeouts timeouts = kSerialDefaultTimeouts;
  bool timeoutsSet = false;  // until then a read waits as long as its caller allows
  int comNumber = 0;         // its observer learns the applied settings
  bool adopted = false;      // opened by the application, perhaps blocking: wait before I/O
};

struct PortTable {
  PlatformLock lock;
  std::unordered_map<int, PortState> ports;
};

// Never destroyed by static destruction: other threads may still use their ports while the
// process exits.
Lasting<PortTable>& lastingPortTable() {
  static Lasting<PortTable> instance;
  return instance;
}

PortTable& portTable() {
  return *lastingPortTable();
}

int fdOf(KOR_HANDLE port) {
  return port > 0 && port <= INT_MAX ? static_cast<int>(port) : -1;
}

int64_t nowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void sleepUntilMs(int64_t deadline) {
  const timespec until{static_cast<time_t>(deadline / 1000),
                       static_cast<long>(deadline % 1000) * 1000000L};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

// Milliseconds a one-byte read may wait, -1 for no limit.
int64_t readWaitMs(const SerialTimeouts& t) {
  if (t.readInterval == kTimeoutMax && t.readTotalMultiplier == kTimeoutMax &&
      t.readTotalConstant != 0 && t.readTotalConstant != kTimeoutMax) {
    return t.readTotalConstant;
  }
  const uint64_t total = uint64_t{t.readTotalMultiplier} + t.readTotalConstant;
  if (total == 0) return t.readInterval == kTimeoutMax ? 0 : -1;
  return static_cast<int64_t>(total);
}

int64_t writeWaitMs(const SerialTimeouts& t, size_t count) {
  const uint64_t total = uint64_t{t.writeTotalMultiplier} * count + t.writeTotalConstant;
  return total == 0 ? -1 : static_cast<int64_t>(total);
}

// Waits for events on fd until deadline (-1: none); EINTR-safe. Returns the revents, 0 on
// time-out.
short pollUntil(int fd, short events, int64_t deadline) {
  for (;;) {
    int wait = -1;
    if (deadline >= 0) {
      const int64_t left = deadline - nowMs();
      if (left <= 0) return 0;
      wait = static_cast<int>(left < INT_MAX ? left : INT_MAX);
    }
    pollfd entry{fd, events, 0};
    const int result = poll(&entry, 1, wait);
    if (result > 0) return entry.revents;
    if (result < 0 && errno != EINTR) return POLLERR;
    if (result == 0 && deadline < 0) continue;
  }
}

SerialLineSettings settingsOf(const termios2& tio);

// The state of a port this layer opened, or of a terminal the application opened itself (a
// platform handle without a record is adopted with the settings it has). Any other descriptor
// (never opened, closed, or reused since for a file, pipe or socket) is not a serial port and
// is never touched.
bool lookupPort(int fd, PortState* copy) {
  PortTable& table = portTable();
  PlatformLockGuard guard(table.lock);
  auto found = table.ports.find(fd);
  if (found == table.ports.end()) {
    PortState adopted;
    if (fd < 0 || isatty(fd) == 0 || ioctl(fd, TCGETS2, &adopted.saved) != 0) return false;
    adopted.settings = settingsOf(adopted.saved);
    adopted.adopted = true;
    found = table.ports.emplace(fd, adopted).first;
  }
  *copy = found->second;
  return true;
}

// Where COM<n> lives: a line of the virtual controller, else $BRIX_COM<n>, else /dev/ttyS<n-1>.
std::string devicePathOf(int number, bool* observed) {
  std::string path;
  *observed = comnames_Lookup(number, &path);
  if (*observed) return path;
  const std::string variable = "BRIX_COM" + std::to_string(number);
  const char* configured = std::getenv(variable.c_str());
  if (configured != nullptr && *configured != '\0') return configured;
  return "/dev/ttyS" + std::to_string(number - 1);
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

KOR_HANDLE serial_Open(const char* deviceName) {
  const int number = comnames_Number(deviceName);
  if (number == 0 || fault_Hit(Fault::kSerialOpen)) return KOR_INVALID_HANDLE;
  bool observed = false;
  const std::string path = devicePathOf(number, &observed);
  const int fd = openExclusive(path);
  if (fd < 0) return KOR_INVALID_HANDLE;
  PortState state;
  termios2 raw{};
  const bool gotState = ioctl(fd, TCGETS2, &state.saved) == 0;
  raw = state.saved;
  makeRaw(&raw);
  // A device left in its old mode (echo, line editing) would garble every exchange.
  if (!gotState || ioctl(fd, TCSETS2, &raw) != 0) {
    ioctl(fd, TIOCNXCL);
    close(fd);
    return KOR_INVALID_HANDLE;
  }
  state.settings = settingsOf(raw);
  state.comNumber = observed ? number : 0;
  PortTable& table = portTable();
  PlatformLockGuard guard(table.lock);
  table.ports[fd] = state;
  return fd;
}

void serial_ReleaseAll() {
  lastingPortTable().Destroy();
}

bool serial_Close(KOR_HANDLE port) {
  const int fd = fdOf(port);
  if (fd < 0) return false;
  PortState state;
  // A descriptor that is no serial port (never opened, or closed and perhaps reused by the
  // process since) belongs to someone else: it is left alone.
  if (!lookupPort(fd, &state)) return false;
  {
    PortTable& table = portTable();
    PlatformLockGuard guard(table.lock);
    table.ports.erase(fd);
  }
  ioctl(fd, TCSETS2, &state.saved);
  ioctl(fd, TIOCNXCL);
  return close(fd) == 0;
}

bool serial_GetState(KOR_HANDLE port, SerialLineSettings* settings) {
  PortState state;
  if (settings == nullptr || !lookupPort(fdOf(port), &state)) return false;
  *settings = state.settings;
  return true;
}

bool serial_SetState(KOR_HANDLE port, const SerialLineSettings& settings) {
  const int fd = fdOf(port);
  PortState state;
  if (!serial_SettingsValid(settings) || !lookupPort(fd, &state)) return false;
  if (fault_Hit(Fault::kLineSettings)) return false;
  termios2 tio{};
  if (ioctl(fd, TCGETS2, &tio) != 0) return false;
  applySettings(settings, &tio);
  if (ioctl(fd, TCSETS2, &tio) != 0) return false;
  {
    PortTable& table = portTable();
    PlatformLockGuard guard(table.lock);
    auto found = table.ports.find(fd);
    if (found == table.ports.end()) return false;
    found->second.settings = settings;
  }
  comnames_Report(state.comNumber, settings);
  return true;
}

bool serial_GetTimeouts(KOR_HANDLE port, SerialTimeouts* timeouts) {
  PortState state;
  if (timeouts == nullptr || !lookupPort(fdOf(port), &state)) return false;
  *timeouts = state.timeouts;
  return true;
}

bool serial_SetTimeouts(KOR_HANDLE port, const SerialTimeouts& timeouts) {
  if (fault_Hit(Fault::kTimeouts)) return false;
  PortTable& table = portTable();
  PlatformLockGuard guard(table.lock);
  auto found = table.ports.find(fdOf(port));
  if (found == table.ports.end()) return false;
  PortState& state = found->second;
  // Writing back the record unchanged (as a receive-only time-out change does) keeps the
  // port's behaviour.
  if (std::memcmp(&state.timeouts, &timeouts, sizeof timeouts) != 0) state.timeoutsSet = true;
  state.timeouts = timeouts;
  return true;
}

bool serial_Purge(KOR_HANDLE port, uint32_t flags) {
  const bool tx = (flags & kPurgeTxClear) != 0;
  const bool rx = (flags & kPurgeRxClear) != 0;
  if (!tx && !rx) return true;
  const int queue = tx && rx ? TCIOFLUSH : (tx ? TCOFLUSH : TCIFLUSH);
  PortState state;
  if (!lookupPort(fdOf(port), &state) || fault_Hit(Fault::kPurge)) return false;
  return ioctl(fdOf(port), TCFLSH, queue) == 0;
}

bool serial_Write(KOR_HANDLE port, const void* data, size_t count) {
  const int fd = fdOf(port);
  PortState state;
  if (!lookupPort(fd, &state) || fault_Hit(Fault::kWrite)) return false;
  // A short write sends the first half of the block, then fails.
  const bool shortWrite = fault_Hit(Fault::kShortWrite);
  if (shortWrite) count /= 2;
  const int64_t wait = writeWaitMs(state.timeouts, count);
  const int64_t deadline = wait < 0 ? -1 : nowMs() + wait;
  const auto* next = static_cast<const uint8_t*>(data);
  while (count > 0) {
    if (state.adopted && !(pollUntil(fd, POLLOUT, deadline) & POLLOUT)) return false;
    const ssize_t written = write(fd, next, count);
    if (written > 0) {
      next += written;
      count -= static_cast<size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && errno == EAGAIN) {
      const short events = pollUntil(fd, POLLOUT, deadline);
      if (!(events & POLLOUT)) return false;
    } else {
      return false;
    }
  }
  return !shortWrite;
}

bool serial_ReadByte(KOR_HANDLE port, uint8_t* byte, uint32_t callerLimitMs) {
  PortState state;
  const bool usable = lookupPort(fdOf(port), &state) && !fault_Hit(Fault::kRead);
  const int fd = usable ? fdOf(port) : -1;
  const int64_t wait = state.timeoutsSet ? readWaitMs(state.timeouts) : callerLimitMs;
  const int64_t start = nowMs();
  const int64_t deadline = wait < 0 ? -1 : start + wait;
  // Try first: when a reply is already there this costs one system call per byte. A handle
  // this layer did not open is never read: it fails like a hung-up line.
  while (fd >= 0) {
    if (state.adopted) {
      const short events = pollUntil(fd, POLLIN, deadline);
      if (events == 0) return false;
      if (!(events & POLLIN)) break;
    }
    const ssize_t got = read(fd, byte, 1);
    if (got == 1) return true;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) {
      const short events = pollUntil(fd, POLLIN, deadline);
      if (events == 0) return false;
      if (events & POLLIN) continue;
    }
    break;  // end of file, hang-up or another failure
  }
  sleepUntilMs(deadline >= 0 ? deadline : start + kFailedReadPauseMs);
  return false;
}
