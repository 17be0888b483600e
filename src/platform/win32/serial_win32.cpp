// Serial devices on Windows: the communications API on "\\.\COM<n>" device paths (the only form
// that opens every port number; "COM10:" and above do not open on desktop Windows). Each open
// port keeps its line-settings record, so a device that keeps less (a pseudo-terminal under
// Wine) still reads back what was set.
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/com_names.h"
#include "platform/fault_injection.h"
#include "platform/kernel.h"
#include "platform/lasting.h"
#include "platform/serial_device.h"
#include "platform/serial_port_table.h"

namespace {

// How long a failed read waits when its time-out has no limit: long enough not to spin, short
// enough that the caller's own receive time-out still ends the receive.
constexpr uint32_t kFailedReadPauseMs = 10;

struct PortState {
  DCB saved{};  // restored on close, with savedTimeouts
  COMMTIMEOUTS savedTimeouts{};
  SerialLineSettings settings;
  SerialTimeouts timeouts = kSerialDefaultTimeouts;  // the record, as reported
  bool timeoutsSet = false;  // until then a read waits as long as its caller allows
  SerialTimeouts applied = kSerialDefaultTimeouts;  // what the device has now
  int comNumber = 0;                                // its observer learns the applied settings
  // Its entry in the reserved devices (null for an adopted device). A pointer, not a string:
  // the state is copied on every read and write.
  const std::wstring* device = nullptr;
};

struct PortRecord {
  PortState state;
  int users = 0;
  bool closing = false;
};

SerialLineSettings settingsOf(const DCB& dcb);

// A COM device the application opened itself becomes a port with the settings and time-outs it
// has. Any other handle (never opened, closed, or a file, pipe or console) is never touched.
std::shared_ptr<PortRecord> adoptDevice(HANDLE handle) {
  auto record = std::make_shared<PortRecord>();
  PortState& adopted = record->state;
  adopted.saved.DCBlength = sizeof(DCB);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      GetFileType(handle) != FILE_TYPE_CHAR || !GetCommState(handle, &adopted.saved) ||
      !GetCommTimeouts(handle, &adopted.savedTimeouts)) {
    return nullptr;
  }
  const COMMTIMEOUTS& t = adopted.savedTimeouts;
  adopted.applied = SerialTimeouts{t.ReadIntervalTimeout, t.ReadTotalTimeoutMultiplier,
                                   t.ReadTotalTimeoutConstant, t.WriteTotalTimeoutMultiplier,
                                   t.WriteTotalTimeoutConstant};
  adopted.settings = settingsOf(adopted.saved);
  return record;
}

struct Win32Ports {
  // A handle value closed behind the library's back and reused for a file names no device.
  static bool Current(HANDLE handle, const PortRecord&) {
    return GetFileType(handle) == FILE_TYPE_CHAR;
  }
  static std::shared_ptr<PortRecord> Adopt(HANDLE handle) { return adoptDevice(handle); }
  // Reads and writes under way end at once instead of at their time-outs.
  static void Wake(HANDLE handle, PortRecord&) { CancelIoEx(handle, nullptr); }
};

using PortTable = SerialPortTable<HANDLE, PortRecord, Win32Ports>;

// Never destroyed by static destruction: other threads may still use their ports while the
// process exits.
Lasting<PortTable>& lastingPortTable() {
  static Lasting<PortTable> instance;
  return instance;
}

PortTable& portTable() {
  return *lastingPortTable();
}

HANDLE handleOf(KOR_HANDLE port) {
  return static_cast<HANDLE>(port);
}

// One operation on a port (see SerialPortTable).
class PortUse : public PortTable::Use {
 public:
  explicit PortUse(KOR_HANDLE port) : PortTable::Use(portTable(), handleOf(port)) {}
};

// Devices open or being opened. Windows drivers refuse a second open themselves; this makes a
// second open in the process fail where a driver does not (Wine's serial devices). Entries stay
// where they are until erased, so records point at them.
struct ReservedDevices {
  std::mutex lock;
  std::set<std::wstring> names;
};

ReservedDevices& reservedDevices() {
  static ReservedDevices* const instance = new ReservedDevices;
  return *instance;
}

std::wstring wideOf(const std::string& utf8) {
  const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  if (units <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &wide[0], units);
  wide.resize(static_cast<size_t>(units) - 1);
  return wide;
}

// Where COM<n> lives: a line of the virtual controller, else the system's device of that number.
std::wstring devicePathOf(int number, bool* observed) {
  std::string path;
  *observed = comnames_Lookup(number, &path);
  if (*observed) return wideOf(path);
  return L"\\\\.\\COM" + std::to_wstring(number);
}

// Milliseconds a one-byte read may wait (INFINITE for no limit), as the driver counts them.
DWORD readWaitMs(const SerialTimeouts& t) {
  if (t.readInterval == kTimeoutMax && t.readTotalMultiplier == kTimeoutMax &&
      t.readTotalConstant != 0 && t.readTotalConstant != kTimeoutMax) {
    return t.readTotalConstant;
  }
  const uint64_t total = uint64_t{t.readTotalMultiplier} + t.readTotalConstant;
  if (total == 0) return t.readInterval == kTimeoutMax ? 0 : INFINITE;
  return total >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(total);
}

COMMTIMEOUTS commTimeoutsOf(const SerialTimeouts& t) {
  return COMMTIMEOUTS{t.readInterval, t.readTotalMultiplier, t.readTotalConstant,
                      t.writeTotalMultiplier, t.writeTotalConstant};
}

bool sameTimeouts(const SerialTimeouts& a, const SerialTimeouts& b) {
  return a.readInterval == b.readInterval && a.readTotalMultiplier == b.readTotalMultiplier &&
         a.readTotalConstant == b.readTotalConstant &&
         a.writeTotalMultiplier == b.writeTotalMultiplier &&
         a.writeTotalConstant == b.writeTotalConstant;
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

// Gives the device timeouts unless it has them already (a change costs a driver call).
bool applyTimeouts(PortUse& use, const SerialTimeouts& timeouts) {
  if (sameTimeouts(use.Update([](PortState& state) { return state.applied; }), timeouts)) {
    return true;
  }
  COMMTIMEOUTS device = commTimeoutsOf(timeouts);
  if (!SetCommTimeouts(use.handle(), &device)) return false;
  use.Update([&timeouts](PortState& state) { state.applied = timeouts; });
  return true;
}

SerialLineSettings settingsOf(const DCB& dcb) {
  SerialLineSettings s;
  s.baudRate = dcb.BaudRate;
  s.byteSize = dcb.ByteSize;
  s.parity = dcb.Parity;
  s.stopBits = dcb.StopBits;
  s.flags = (dcb.fBinary ? kLineBinary : 0) | (dcb.fParity ? kLineParityCheck : 0) |
            (dcb.fOutxCtsFlow ? kLineOutxCtsFlow : 0) | (dcb.fOutxDsrFlow ? kLineOutxDsrFlow : 0) |
            (dcb.fDtrControl == DTR_CONTROL_ENABLE ? kLineDtrControlEnable : 0) |
            (dcb.fDsrSensitivity ? kLineDsrSensitivity : 0) |
            (dcb.fTXContinueOnXoff ? kLineTxContinueOnXoff : 0) | (dcb.fOutX ? kLineOutX : 0) |
            (dcb.fInX ? kLineInX : 0) |
            (dcb.fRtsControl == RTS_CONTROL_ENABLE ? kLineRtsControlEnable : 0);
  return s;
}

void applySettings(const SerialLineSettings& s, DCB* dcb) {
  dcb->BaudRate = s.baudRate;
  dcb->ByteSize = s.byteSize;
  dcb->Parity = s.parity;
  dcb->StopBits = s.stopBits;
  // Binary mode is the only one Windows supports; the record's bit is kept, not applied.
  dcb->fBinary = TRUE;
  dcb->fParity = (s.flags & kLineParityCheck) != 0;
  dcb->fOutxCtsFlow = (s.flags & kLineOutxCtsFlow) != 0;
  dcb->fOutxDsrFlow = (s.flags & kLineOutxDsrFlow) != 0;
  dcb->fDtrControl = (s.flags & kLineDtrControlEnable) ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
  dcb->fDsrSensitivity = (s.flags & kLineDsrSensitivity) != 0;
  dcb->fTXContinueOnXoff = (s.flags & kLineTxContinueOnXoff) != 0;
  dcb->fOutX = (s.flags & kLineOutX) != 0;
  dcb->fInX = (s.flags & kLineInX) != 0;
  dcb->fRtsControl = (s.flags & kLineRtsControlEnable) ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
  // No character is replaced, dropped or made to end a read.
  dcb->fErrorChar = FALSE;
  dcb->fNull = FALSE;
  dcb->fAbortOnError = FALSE;
}

// Reserves device for one open: its entry, or null when it is open already.
const std::wstring* reserveDevice(const std::wstring& device) {
  ReservedDevices& devices = reservedDevices();
  std::lock_guard<std::mutex> guard(devices.lock);
  const auto [entry, reserved] = devices.names.insert(device);
  return reserved ? &*entry : nullptr;
}

void releaseDevice(const std::wstring* device) {
  if (device == nullptr) return;
  ReservedDevices& devices = reservedDevices();
  std::lock_guard<std::mutex> guard(devices.lock);
  devices.names.erase(devices.names.find(*device));
}

}  // namespace

KOR_HANDLE serial_Open(const char* deviceName) {
  const int number = comnames_Number(deviceName);
  if (number == 0 || fault_Hit(Fault::kSerialOpen)) return KOR_INVALID_HANDLE;
  auto record = std::make_shared<PortRecord>();
  PortState& state = record->state;
  bool observed = false;
  state.device = reserveDevice(devicePathOf(number, &observed));
  if (state.device == nullptr) return KOR_INVALID_HANDLE;
  // No sharing: a second open of the same device fails.
  const HANDLE handle = CreateFileW(state.device->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  state.saved.DCBlength = sizeof(DCB);
  COMMTIMEOUTS initial = commTimeoutsOf(kSerialDefaultTimeouts);
  if (handle == INVALID_HANDLE_VALUE || !GetCommState(handle, &state.saved) ||
      !GetCommTimeouts(handle, &state.savedTimeouts) || !SetCommTimeouts(handle, &initial)) {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    releaseDevice(state.device);
    return KOR_INVALID_HANDLE;
  }
  state.settings = settingsOf(state.saved);
  state.comNumber = observed ? number : 0;
  portTable().Put(handle, std::move(record));
  return handle;
}

void serial_ReleaseAll() {
  lastingPortTable().Destroy();
}

// Only serial ports are closed: any other value may be a handle the program owns. The record
// stays, closing, until the handle is closed, so no other call adopts the device again meanwhile;
// the device is free for another open once it is closed.
bool serial_Close(KOR_HANDLE port) {
  const HANDLE handle = handleOf(port);
  const std::shared_ptr<PortRecord> record = portTable().Retire(handle);
  if (record == nullptr) return false;
  SetCommState(handle, &record->state.saved);
  SetCommTimeouts(handle, &record->state.savedTimeouts);
  const bool closed = CloseHandle(handle);
  releaseDevice(record->state.device);
  portTable().Forget(handle, record);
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
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(use.handle(), &dcb)) return false;
  applySettings(settings, &dcb);
  if (!SetCommState(use.handle(), &dcb)) return false;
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
  const bool set = use.Update([&timeouts](PortState& state) {
    // Writing back the record unchanged (as a receive-only time-out change does) keeps the
    // port's behaviour.
    if (!sameTimeouts(state.timeouts, timeouts)) state.timeoutsSet = true;
    state.timeouts = timeouts;
    return state.timeoutsSet;
  });
  return !set || applyTimeouts(use, timeouts);
}

bool serial_Purge(KOR_HANDLE port, uint32_t flags) {
  PortUse use(port);
  if (!use || fault_Hit(Fault::kPurge)) return false;
  const DWORD queues = flags & (kPurgeTxClear | kPurgeRxClear);
  return queues == 0 || PurgeComm(use.handle(), queues);
}

bool serial_Write(KOR_HANDLE port, const void* data, size_t count) {
  if (count > MAXDWORD) return false;
  PortUse use(port);
  if (!use || fault_Hit(Fault::kWrite)) return false;
  // A short write sends the first half of the block, then fails.
  const bool shortWrite = fault_Hit(Fault::kShortWrite);
  const DWORD length = static_cast<DWORD>(shortWrite ? count / 2 : count);
  DWORD written = 0;
  return WriteFile(use.handle(), data, length, &written, nullptr) && written == length &&
         !shortWrite;
}

namespace {

// The counter exists on every Windows version this layer runs on (XP and later).
int64_t nowUs() {
  static const int64_t frequency = platform_PerformanceFrequency();
  const int64_t counts = platform_PerformanceCounter();
  return counts / frequency * 1000000 + counts % frequency * 1000000 / frequency;
}

// Sleeps until waitMs have passed since startUs, measured on the high-resolution counter (a
// driver's time-out and Sleep may each end a little early by it).
void waitOut(int64_t startUs, DWORD waitMs) {
  for (;;) {
    const int64_t leftUs = startUs + int64_t{waitMs} * 1000 - nowUs();
    if (leftUs <= 0) return;
    Sleep(static_cast<DWORD>((leftUs + 999) / 1000));
  }
}

}  // namespace

bool serial_ReadByte(KOR_HANDLE port, uint8_t* byte, uint32_t callerLimitMs) {
  const int64_t start = nowUs();
  DWORD wait = callerLimitMs;
  {
    PortUse use(port);
    if (use && !fault_Hit(Fault::kRead)) {
      const SerialTimeouts timeouts = readTimeoutsOf(use.state(), callerLimitMs);
      wait = readWaitMs(timeouts);
      DWORD got = 0;
      if (applyTimeouts(use, timeouts) && ReadFile(use.handle(), byte, 1, &got, nullptr) &&
          got == 1) {
        return true;
      }
      // A port closed under the read ends it at once: the next read finds no port and waits
      // only what its caller allows.
      if (use.Closing()) return false;
    }
  }
  // An empty read that came back early (a hung-up line, a failed handle) waits out the rest of
  // its time-out here, without holding the port, so a caller looping on it never spins.
  waitOut(start, wait == INFINITE ? kFailedReadPauseMs : wait);
  return false;
}
