// Serial devices on Linux: termios through the termios2 calls (which also carry arbitrary baud
// rates), exclusive opens (flock + TIOCEXCL), and one-byte reads that wait in poll.
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/com_names.h"
#include "platform/fault_injection.h"
#include "platform/kernel.h"
#include "platform/lasting.h"
#include "platform/serial_device.h"
#include "platform/serial_port_table.h"

namespace {

constexpr int64_t kNanosPerMs = 1000000;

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

// What names a descriptor's file: a record whose descriptor names another file now (closed
// behind the library's back and reused) is stale.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode;
  }
};

bool identityOf(int fd, FileIdentity* identity) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return false;
  *identity = FileIdentity{info.st_dev, info.st_ino};
  return true;
}

// A port's record; its wake descriptor goes with the last operation that holds it.
struct PortRecord {
  PortState state;
  FileIdentity identity;
  int wake = -1;  // eventfd, readable once the port is closing: ends every wait
  int users = 0;
  bool closing = false;
  PortRecord() = default;
  PortRecord(const PortRecord&) = delete;
  PortRecord& operator=(const PortRecord&) = delete;
  ~PortRecord() {
    if (wake >= 0) close(wake);
  }
};

// A record for state on fd, with its wake descriptor; null when either cannot be had.
std::shared_ptr<PortRecord> newRecord(int fd, const PortState& state) {
  auto record = std::make_shared<PortRecord>();
  record->state = state;
  record->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (record->wake < 0 || !identityOf(fd, &record->identity)) return nullptr;
  return record;
}

int fdOf(KOR_HANDLE port) {
  return port > 0 && port <= INT_MAX ? static_cast<int>(port) : -1;
}

int64_t nowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

timespec timespecOf(int64_t ns) {
  return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

void sleepUntilNs(int64_t deadline) {
  const timespec until = timespecOf(deadline);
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

// The deadline of a wait of waitMs (-1: none) that starts at start, in nanoseconds: exact, so a
// wait of the receive time-out covers the receive's whole silence.
int64_t deadlineOf(int64_t start, int64_t waitMs) {
  return waitMs < 0 ? -1 : start + waitMs * kNanosPerMs;
}

// What pollUntil returns once the port is closing.
constexpr int kPortClosing = -1;

// Waits for events on fd until deadline (-1: none) or until the port's wake descriptor fires;
// EINTR-safe. Returns the revents, 0 on time-out, kPortClosing once the port is closing.
int pollUntil(int fd, int wake, short events, int64_t deadline) {
  for (;;) {
    timespec left{};
    if (deadline >= 0) {
      const int64_t rest = deadline - nowNs();
      if (rest <= 0) return 0;
      left = timespecOf(rest);
    }
    pollfd entries[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
    const int result = ppoll(entries, 2, deadline >= 0 ? &left : nullptr, nullptr);
    if (result > 0) return entries[1].revents != 0 ? kPortClosing : entries[0].revents;
    if (result < 0 && errno != EINTR) return POLLERR;
    if (result == 0 && deadline < 0) continue;
  }
}

// True when a wait for events (POLLIN or POLLOUT) ended with the port ready for them.
bool ready(int events, short wanted) {
  return events != kPortClosing && (events & wanted) != 0;
}

SerialLineSettings settingsOf(const termios2& tio);

// A pty master is the far end of a terminal (the virtual controller's side of its lines), never
// a serial port.
bool isPtyMaster(int fd) {
  unsigned int number = 0;
  return ioctl(fd, TIOCGPTN, &number) == 0;
}

// A terminal the application opened itself, for reading and writing as every port is, becomes a
// port with the settings it has. The virtual controller keeps its own descriptors out of reach:
// its masters are no serial ports and what it keeps open of a slave is read-only.
std::shared_ptr<PortRecord> adoptTerminal(int fd) {
  if (fd < 0 || isatty(fd) == 0 || isPtyMaster(fd)) return nullptr;
  const int mode = fcntl(fd, F_GETFL);
  if (mode < 0 || (mode & O_ACCMODE) != O_RDWR) return nullptr;
  PortState state;
  if (ioctl(fd, TCGETS2, &state.saved) != 0) return nullptr;
  state.settings = settingsOf(state.saved);
  state.adopted = true;
  return newRecord(fd, state);
}

struct PosixPorts {
  static bool Current(int fd, const PortRecord& record) {
    FileIdentity identity;
    return identityOf(fd, &identity) && identity == record.identity;
  }
  static std::shared_ptr<PortRecord> Adopt(int fd) { return adoptTerminal(fd); }
  static void Wake(int, PortRecord& record) {
    const uint64_t one = 1;
    (void)!write(record.wake, &one, sizeof one);
  }
};

using PortTable = SerialPortTable<int, PortRecord, PosixPorts>;

// Never destroyed by static destruction: other threads may still use their ports while the
// process exits.
Lasting<PortTable>& lastingPortTable() {
  static Lasting<PortTable> instance;
  return instance;
}

PortTable& portTable() {
  return *lastingPortTable();
}

// One operation on a port (see SerialPortTable).
class PortUse : public PortTable::Use {
 public:
  explicit PortUse(KOR_HANDLE port) : PortTable::Use(portTable(), fdOf(port)) {}
  int fd() const { return handle(); }
  int wake() const { return record().wake; }
};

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
  state.settings = settingsOf(raw);
  state.comNumber = observed ? number : 0;
  // A device left in its old mode (echo, line editing) would garble every exchange.
  std::shared_ptr<PortRecord> record =
      gotState && ioctl(fd, TCSETS2, &raw) == 0 ? newRecord(fd, state) : nullptr;
  if (record == nullptr) {
    if (gotState) ioctl(fd, TCSETS2, &state.saved);
    ioctl(fd, TIOCNXCL);
    close(fd);
    return KOR_INVALID_HANDLE;
  }
  portTable().Put(fd, std::move(record));
  return fd;
}

void serial_ReleaseAll() {
  lastingPortTable().Destroy();
}

// A descriptor that is no serial port (never opened, or closed and perhaps reused by the process
// since) belongs to someone else: it is left alone. The record stays, closing, until the
// descriptor is closed, so no other call adopts the terminal again meanwhile.
bool serial_Close(KOR_HANDLE port) {
  const int fd = fdOf(port);
  const std::shared_ptr<PortRecord> record = portTable().Retire(fd);
  if (record == nullptr) return false;
  ioctl(fd, TCSETS2, &record->state.saved);
  ioctl(fd, TIOCNXCL);
  const bool closed = close(fd) == 0;
  portTable().Forget(fd, record);
  return closed;
}

bool serial_GetState(KOR_HANDLE port, SerialLineSettings* settings) {
  PortUse use(port);
  if (settings == nullptr || !use) return false;
  *settings = use.state().settings;
  return true;
}

namespace {

// Applies settings to the port; the number of its COM name (0: none) in *comNumber.
bool applyToPort(KOR_HANDLE port, const SerialLineSettings& settings, int* comNumber) {
  PortUse use(port);
  if (!use || fault_Hit(Fault::kLineSettings)) return false;
  termios2 tio{};
  if (ioctl(use.fd(), TCGETS2, &tio) != 0) return false;
  applySettings(settings, &tio);
  if (ioctl(use.fd(), TCSETS2, &tio) != 0) return false;
  use.Update([&settings](PortState& state) { state.settings = settings; });
  *comNumber = use.state().comNumber;
  return true;
}

}  // namespace

// The observer learns the settings after the port is let go: it may use the port itself.
bool serial_SetState(KOR_HANDLE port, const SerialLineSettings& settings) {
  int comNumber = 0;
  if (!serial_SettingsValid(settings) || !applyToPort(port, settings, &comNumber)) return false;
  comnames_Report(comNumber, settings);
  return true;
}

bool serial_GetTimeouts(KOR_HANDLE port, SerialTimeouts* timeouts) {
  PortUse use(port);
  if (timeouts == nullptr || !use) return false;
  *timeouts = use.state().timeouts;
  return true;
}

bool serial_SetTimeouts(KOR_HANDLE port, const SerialTimeouts& timeouts) {
  if (fault_Hit(Fault::kTimeouts)) return false;
  PortUse use(port);
  if (!use) return false;
  use.Update([&timeouts](PortState& state) {
    // Writing back the record unchanged (as a receive-only time-out change does) keeps the
    // port's behaviour.
    if (std::memcmp(&state.timeouts, &timeouts, sizeof timeouts) != 0) state.timeoutsSet = true;
    state.timeouts = timeouts;
  });
  return true;
}

bool serial_Purge(KOR_HANDLE port, uint32_t flags) {
  const bool tx = (flags & kPurgeTxClear) != 0;
  const bool rx = (flags & kPurgeRxClear) != 0;
  if (!tx && !rx) return true;
  const int queue = tx && rx ? TCIOFLUSH : (tx ? TCOFLUSH : TCIFLUSH);
  PortUse use(port);
  if (!use || fault_Hit(Fault::kPurge)) return false;
  return ioctl(use.fd(), TCFLSH, queue) == 0;
}

bool serial_Write(KOR_HANDLE port, const void* data, size_t count) {
  PortUse use(port);
  if (!use || fault_Hit(Fault::kWrite)) return false;
  const int fd = use.fd();
  // A short write sends the first half of the block, then fails.
  const bool shortWrite = fault_Hit(Fault::kShortWrite);
  if (shortWrite) count /= 2;
  const int64_t deadline = deadlineOf(nowNs(), writeWaitMs(use.state().timeouts, count));
  const auto* next = static_cast<const uint8_t*>(data);
  while (count > 0) {
    if (use.state().adopted && !ready(pollUntil(fd, use.wake(), POLLOUT, deadline), POLLOUT)) {
      return false;
    }
    const ssize_t written = write(fd, next, count);
    if (written > 0) {
      next += written;
      count -= static_cast<size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && errno == EAGAIN) {
      if (!ready(pollUntil(fd, use.wake(), POLLOUT, deadline), POLLOUT)) return false;
    } else {
      return false;
    }
  }
  return !shortWrite;
}

namespace {

enum class ReadEnd { kByte, kTimedOut, kClosing, kFailed };

ReadEnd endOfWait(int events) {
  if (events == 0) return ReadEnd::kTimedOut;
  return events == kPortClosing ? ReadEnd::kClosing : ReadEnd::kFailed;
}

// One byte from the port until deadline. Tries first: when a reply is already there this costs
// one system call per byte.
ReadEnd readUntil(const PortUse& use, uint8_t* byte, int64_t deadline) {
  const int fd = use.fd();
  for (;;) {
    if (use.state().adopted) {
      const int events = pollUntil(fd, use.wake(), POLLIN, deadline);
      if (!ready(events, POLLIN)) return endOfWait(events);
    }
    const ssize_t got = read(fd, byte, 1);
    if (got == 1) return ReadEnd::kByte;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) {
      const int events = pollUntil(fd, use.wake(), POLLIN, deadline);
      if (ready(events, POLLIN)) continue;
      if (events == 0 || events == kPortClosing) return endOfWait(events);
    }
    return ReadEnd::kFailed;  // end of file, hang-up or another failure
  }
}

}  // namespace

bool serial_ReadByte(KOR_HANDLE port, uint8_t* byte, uint32_t callerLimitMs) {
  const int64_t start = nowNs();
  int64_t deadline = deadlineOf(start, callerLimitMs);
  {
    PortUse use(port);
    if (use && !fault_Hit(Fault::kRead)) {
      const PortState& state = use.state();
      deadline = deadlineOf(start, state.timeoutsSet ? readWaitMs(state.timeouts) : callerLimitMs);
      const ReadEnd end = readUntil(use, byte, deadline);
      // A port closed under the read ends it at once: the next read finds no port and waits
      // only what its caller allows.
      if (end != ReadEnd::kFailed) return end == ReadEnd::kByte;
    }
  }
  // A handle that is no port, or a read that failed, still waits out its time-out (without
  // holding the port, which may be closing), so a caller looping on it never spins.
  sleepUntilNs(deadline >= 0 ? deadline : start + kFailedReadPauseMs * kNanosPerMs);
  return false;
}
