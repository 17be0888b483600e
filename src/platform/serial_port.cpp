// The serial device without its OS calls: the records of the open ports, the adoption of devices
// the application opened, the settings and time-out records, the read-wait rule and the
// settings observer. The OS calls go through the hooks of serial_os.h.
#include <memory>
#include <string>
#include <utility>

#include "platform/com_names.h"
#include "platform/fault_injection.h"
#include "platform/kernel.h"
#include "platform/lasting.h"
#include "platform/serial_device.h"
#include "platform/serial_os.h"
#include "platform/serial_port_table.h"

namespace {

constexpr int64_t kNanosPerMs = 1000000;

// How long a failed read waits when its time-out has no limit: long enough not to spin, short
// enough that the caller's own receive time-out still ends the receive.
constexpr int64_t kFailedReadPauseMs = 10;

// The longest finite wait, as a driver counts time-outs (0xFFFFFFFF would mean no limit).
constexpr int64_t kLongestWaitMs = int64_t{kTimeoutMax} - 1;

// What changes while a port is open; every operation works on a copy from its start.
struct PortState {
  SerialLineSettings settings;
  SerialTimeouts timeouts = kSerialDefaultTimeouts;
  bool timeoutsSet = false;  // until then a read waits as long as its caller allows
};

struct PortRecord {
  PortState state;
  std::shared_ptr<OsPort> os;
  SerialSettingsObserver observer;  // learns each record applied (may be empty)
  int users = 0;
  bool closing = false;
  bool adopted = false;  // opened by the application, which may also close it itself
};

std::shared_ptr<PortRecord> adoptDevice(KOR_HANDLE handle) {
  auto record = std::make_shared<PortRecord>();
  record->os = serialos_Adopt(handle, &record->state.settings, &record->state.timeouts);
  record->adopted = true;
  return record->os != nullptr ? record : nullptr;
}

struct OsHooks {
  // A descriptor the application opened is the application's: it may close it behind the
  // library's back and the number may name another file by the next call, so each operation
  // checks it. One the library opened is closed only by serial_Close.
  static bool Current(KOR_HANDLE handle, const PortRecord& record) {
    return !record.adopted || serialos_Current(handle, *record.os);
  }
  static std::shared_ptr<PortRecord> Adopt(KOR_HANDLE handle) { return adoptDevice(handle); }
  static void Wake(KOR_HANDLE handle, PortRecord& record) { serialos_Wake(handle, *record.os); }
};

using PortTable = SerialPortTable<KOR_HANDLE, PortRecord, OsHooks>;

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
  explicit PortUse(KOR_HANDLE port) : PortTable::Use(portTable(), port) {}
  OsPort& os() const { return *record().os; }
};

// Milliseconds a one-byte read under t may wait, -1 for no limit.
int64_t readWaitMs(const SerialTimeouts& t) {
  if (t.readInterval == kTimeoutMax && t.readTotalMultiplier == kTimeoutMax &&
      t.readTotalConstant != 0 && t.readTotalConstant != kTimeoutMax) {
    return t.readTotalConstant;
  }
  const int64_t total = int64_t{t.readTotalMultiplier} + t.readTotalConstant;
  if (total == 0) return t.readInterval == kTimeoutMax ? 0 : -1;
  return total < kLongestWaitMs ? total : kLongestWaitMs;
}

// Milliseconds a write of count bytes under t may take, -1 for no limit.
int64_t writeWaitMs(const SerialTimeouts& t, size_t count) {
  const uint64_t total = uint64_t{t.writeTotalMultiplier} * count + t.writeTotalConstant;
  if (total == 0) return -1;
  return total < uint64_t{kLongestWaitMs} ? static_cast<int64_t>(total) : kLongestWaitMs;
}

// The deadline of a wait of waitMs (-1: none) that starts at start: exact, so a wait of the
// receive time-out covers the receive's whole silence.
int64_t deadlineOf(int64_t startNs, int64_t waitMs) {
  return waitMs < 0 ? kNoDeadline : startNs + waitMs * kNanosPerMs;
}

// The record a read of the port follows: its own once set, else one that waits for a byte at
// most limitMs (0: returns at once).
SerialTimeouts readTimeoutsOf(const PortState& state, uint32_t limitMs) {
  if (state.timeoutsSet) return state.timeouts;
  SerialTimeouts limited = state.timeouts;
  limited.readInterval = kTimeoutMax;
  limited.readTotalMultiplier = limitMs == 0 ? 0 : kTimeoutMax;
  limited.readTotalConstant = limitMs;
  return limited;
}

// Where COM<n> lives: a line registered under n (whose observer learns the settings), else the
// OS's device of that number.
ComDevice deviceOf(int number) {
  ComDevice device;
  if (!comnames_Resolve(number, &device)) device.path = serialos_DefaultPath(number);
  return device;
}

// Applies settings to the port; its observer in *observer.
bool applyToPort(KOR_HANDLE port, const SerialLineSettings& settings,
                 SerialSettingsObserver* observer) {
  PortUse use(port);
  if (!use || fault_Hit(Fault::kLineSettings) ||
      !serialos_ApplySettings(use.handle(), use.os(), settings)) {
    return false;
  }
  use.Update([&settings](PortState& state) { state.settings = settings; });
  *observer = use.record().observer;
  return true;
}

}  // namespace

KOR_HANDLE serial_Open(const char* deviceName) {
  const int number = comnames_Number(deviceName);
  if (number == 0 || fault_Hit(Fault::kSerialOpen)) return KOR_INVALID_HANDLE;
  ComDevice device = deviceOf(number);
  auto record = std::make_shared<PortRecord>();
  KOR_HANDLE handle = KOR_INVALID_HANDLE;
  record->os =
      serialos_Open(device.path, &handle, &record->state.settings, &record->state.timeouts);
  if (record->os == nullptr) return KOR_INVALID_HANDLE;
  record->observer = std::move(device.settingsObserver);
  portTable().Put(handle, std::move(record));
  return handle;
}

void serial_ReleaseAll() {
  lastingPortTable().Destroy();
  serialos_ReleaseAll();
}

// A handle that is no serial port (never opened, or closed and perhaps reused by the process
// since) belongs to someone else: it is left alone. The record stays, closing, until the handle
// is closed, so no other call adopts the device again meanwhile.
bool serial_Close(KOR_HANDLE port) {
  const std::shared_ptr<PortRecord> record = portTable().Retire(port);
  if (record == nullptr) return false;
  const bool closed = serialos_Close(port, *record->os);
  portTable().Forget(port, record);
  return closed;
}

bool serial_GetState(KOR_HANDLE port, SerialLineSettings* settings) {
  PortUse use(port);
  if (settings == nullptr || !use) return false;
  *settings = use.state().settings;
  return true;
}

// The observer learns the settings after the port is let go: it may use the port itself.
bool serial_SetState(KOR_HANDLE port, const SerialLineSettings& settings) {
  SerialSettingsObserver observer;
  if (!serial_SettingsValid(settings) || !applyToPort(port, settings, &observer)) return false;
  if (observer) observer(settings);
  return true;
}

bool serial_GetTimeouts(KOR_HANDLE port, SerialTimeouts* timeouts) {
  PortUse use(port);
  if (timeouts == nullptr || !use) return false;
  *timeouts = use.state().timeouts;
  serialos_DeviceTimeouts(use.handle(), use.os(), timeouts);
  return true;
}

bool serial_SetTimeouts(KOR_HANDLE port, const SerialTimeouts& timeouts) {
  if (fault_Hit(Fault::kTimeouts)) return false;
  PortUse use(port);
  if (!use) return false;
  const bool set = use.Update([&timeouts](PortState& state) {
    // Writing back the record unchanged (as a receive-only time-out change does) keeps the
    // port's behaviour.
    if (state.timeouts != timeouts) state.timeoutsSet = true;
    state.timeouts = timeouts;
    return state.timeoutsSet;
  });
  return !set || serialos_ApplyTimeouts(use.handle(), use.os(), timeouts);
}

bool serial_Purge(KOR_HANDLE port, uint32_t flags) {
  PortUse use(port);
  if (!use || fault_Hit(Fault::kPurge)) return false;
  const bool output = (flags & kPurgeTxClear) != 0;
  const bool input = (flags & kPurgeRxClear) != 0;
  return (!output && !input) || serialos_Purge(use.handle(), use.os(), output, input);
}

bool serial_Write(KOR_HANDLE port, const void* data, size_t count) {
  PortUse use(port);
  if (!use || fault_Hit(Fault::kWrite)) return false;
  // A short write sends the first half of the block, then fails.
  const bool shortWrite = fault_Hit(Fault::kShortWrite);
  if (shortWrite) count /= 2;
  const int64_t deadline =
      deadlineOf(platform_MonotonicNs(), writeWaitMs(use.state().timeouts, count));
  return serialos_Write(use.handle(), use.os(), data, count, deadline) && !shortWrite;
}

SerialRead serial_ReadByte(KOR_HANDLE port, uint8_t* byte, uint32_t callerLimitMs) {
  const int64_t start = platform_MonotonicNs();
  int64_t waitMs = callerLimitMs;
  {
    PortUse use(port);
    if (!use) return SerialRead::kNoPort;
    if (!fault_Hit(Fault::kRead)) {
      waitMs = readWaitMs(readTimeoutsOf(use.state(), callerLimitMs));
      if (serialos_ReadByte(use.handle(), use.os(), byte, deadlineOf(start, waitMs))) {
        return SerialRead::kByte;
      }
      if (use.Closing()) return SerialRead::kNoPort;
    }
  }
  // A read that failed or came back early (a hung-up line, a driver's time-out a little short of
  // the exact clock) waits out the rest of its time-out here, without holding the port, so a
  // caller looping on it never spins.
  const int64_t until = deadlineOf(start, waitMs < 0 ? kFailedReadPauseMs : waitMs);
  if (platform_MonotonicNs() < until) serialos_SleepUntilNs(until);
  return SerialRead::kNothing;
}
