// Serial devices on Windows: the communications API on "\\.\COM<n>" device paths (the only form
// that opens every port number; "COM10:" and above do not open on desktop Windows). Each open
// port keeps its line-settings record, so a device that keeps less (a pseudo-terminal under
// Wine) still reads back what was set.
#include <windows.h>

#include <cstdlib>
#include <set>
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
constexpr uint32_t kFailedReadPauseMs = 10;

struct PortState {
  DCB saved{};  // restored on close, with savedTimeouts
  COMMTIMEOUTS savedTimeouts{};
  SerialLineSettings settings;
  SerialTimeouts timeouts = kSerialDefaultTimeouts;  // the record, as reported
  bool timeoutsSet = false;  // until then a read waits as long as its caller allows
  SerialTimeouts applied = kSerialDefaultTimeouts;  // what the device has now
  int comNumber = 0;                                // its observer learns the applied settings
  // Its entry in PortTable::devices (null for an adopted device). A pointer, not a string: the
  // record is copied on every read and write.
  const std::wstring* device = nullptr;
};

struct PortTable {
  PlatformLock lock;
  std::unordered_map<HANDLE, PortState> ports;
  // Devices open or being opened. Windows drivers refuse a second open themselves; this makes a
  // second open in the process fail where a driver does not (Wine's serial devices). Entries
  // stay where they are until erased, so records point at them.
  std::set<std::wstring> devices;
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

HANDLE handleOf(KOR_HANDLE port) {
  return static_cast<HANDLE>(port);
}

SerialLineSettings settingsOf(const DCB& dcb);

// The state of a port this layer opened, or of a COM device the application opened itself (a
// platform handle without a record is adopted with the settings and time-outs it has). Any
// other handle (never opened, closed, or a file, pipe or console) is never touched.
bool lookupPort(HANDLE handle, PortState* copy) {
  PortTable& table = portTable();
  PlatformLockGuard guard(table.lock);
  auto found = table.ports.find(handle);
  if (found == table.ports.end()) {
    PortState adopted;
    adopted.saved.DCBlength = sizeof(DCB);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        GetFileType(handle) != FILE_TYPE_CHAR || !GetCommState(handle, &adopted.saved) ||
        !GetCommTimeouts(handle, &adopted.savedTimeouts)) {
      return false;
    }
    const COMMTIMEOUTS& t = adopted.savedTimeouts;
    adopted.applied = SerialTimeouts{t.ReadIntervalTimeout, t.ReadTotalTimeoutMultiplier,
                                     t.ReadTotalTimeoutConstant, t.WriteTotalTimeoutMultiplier,
                                     t.WriteTotalTimeoutConstant};
    adopted.settings = settingsOf(adopted.saved);
    found = table.ports.emplace(handle, adopted).first;
  }
  *copy = found->second;
  return true;
}

bool isOpen(HANDLE handle) {
  PortState state;
  return lookupPort(handle, &state);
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
bool applyTimeouts(HANDLE handle, const SerialTimeouts& timeouts) {
  {
    PortTable& table = portTable();
    PlatformLockGuard guard(table.lock);
    auto found = table.ports.find(handle);
    if (found == table.ports.end()) return false;
    if (sameTimeouts(found->second.applied, timeouts)) return true;
  }
  COMMTIMEOUTS device = commTimeoutsOf(timeouts);
  if (!SetCommTimeouts(handle, &device)) return false;
  PortTable& table = portTable();
  PlatformLockGuard guard(table.lock);
  auto found = table.ports.find(handle);
  if (found == table.ports.end()) return false;
  found->second.applied = timeouts;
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
  PortTable& table = portTable();
  PlatformLockGuard guard(table.lock);
  const auto [entry, reserved] = table.devices.insert(device);
  return reserved ? &*entry : nullptr;
}

// With the table's lock held.
void releaseDeviceLocked(PortTable& table, const std::wstring* device) {
  if (device != nullptr) table.devices.erase(table.devices.find(*device));
}

}  // namespace

KOR_HANDLE serial_Open(const char* deviceName) {
  const int number = comnames_Number(deviceName);
  if (number == 0 || fault_Hit(Fault::kSerialOpen)) return KOR_INVALID_HANDLE;
  PortState state;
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
    PortTable& table = portTable();
    PlatformLockGuard guard(table.lock);
    releaseDeviceLocked(table, state.device);
    return KOR_INVALID_HANDLE;
  }
  state.settings = settingsOf(state.saved);
  state.comNumber = observed ? number : 0;
  PortTable& table = portTable();
  PlatformLockGuard guard(table.lock);
  table.ports[handle] = state;
  return handle;
}

// Only serial ports are closed: any other value may be a handle the program owns.
void serial_ReleaseAll() {
  lastingPortTable().Destroy();
}

bool serial_Close(KOR_HANDLE port) {
  const HANDLE handle = handleOf(port);
  PortState state;
  if (!lookupPort(handle, &state)) return false;
  {
    PortTable& table = portTable();
    PlatformLockGuard guard(table.lock);
    auto found = table.ports.find(handle);
    if (found == table.ports.end()) return false;
    state = found->second;
    table.ports.erase(found);
    releaseDeviceLocked(table, state.device);
  }
  SetCommState(handle, &state.saved);
  SetCommTimeouts(handle, &state.savedTimeouts);
  return CloseHandle(handle);
}

bool serial_GetState(KOR_HANDLE port, SerialLineSettings* settings) {
  PortState state;
  if (settings == nullptr || !lookupPort(handleOf(port), &state)) return false;
  *settings = state.settings;
  return true;
}

bool serial_SetState(KOR_HANDLE port, const SerialLineSettings& settings) {
  const HANDLE handle = handleOf(port);
  PortState state;
  if (!serial_SettingsValid(settings) || !lookupPort(handle, &state)) return false;
  if (fault_Hit(Fault::kLineSettings)) return false;
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(handle, &dcb)) return false;
  applySettings(settings, &dcb);
  if (!SetCommState(handle, &dcb)) return false;
  {
    PortTable& table = portTable();
    PlatformLockGuard guard(table.lock);
    auto found = table.ports.find(handle);
    if (found == table.ports.end()) return false;
    found->second.settings = settings;
  }
  comnames_Report(state.comNumber, settings);
  return true;
}

bool serial_GetTimeouts(KOR_HANDLE port, SerialTimeouts* timeouts) {
  PortState state;
  if (timeouts == nullptr || !lookupPort(handleOf(port), &state)) return false;
  *timeouts = state.timeouts;
  return true;
}

bool serial_SetTimeouts(KOR_HANDLE port, const SerialTimeouts& timeouts) {
  if (fault_Hit(Fault::kTimeouts)) return false;
  const HANDLE handle = handleOf(port);
  {
    PortTable& table = portTable();
    PlatformLockGuard guard(table.lock);
    auto found = table.ports.find(handle);
    if (found == table.ports.end()) return false;
    PortState& state = found->second;
    // Writing back the record unchanged (as a receive-only time-out change does) keeps the
    // port's behaviour.
    if (!sameTimeouts(state.timeouts, timeouts)) state.timeoutsSet = true;
    state.timeouts = timeouts;
    if (!state.timeoutsSet) return true;
  }
  return applyTimeouts(handle, timeouts);
}

bool serial_Purge(KOR_HANDLE port, uint32_t flags) {
  if (!isOpen(handleOf(port)) || fault_Hit(Fault::kPurge)) return false;
  const DWORD queues = flags & (kPurgeTxClear | kPurgeRxClear);
  return queues == 0 || PurgeComm(handleOf(port), queues);
}

bool serial_Write(KOR_HANDLE port, const void* data, size_t count) {
  if (count > MAXDWORD || !isOpen(handleOf(port)) || fault_Hit(Fault::kWrite)) return false;
  // A short write sends the first half of the block, then fails.
  const bool shortWrite = fault_Hit(Fault::kShortWrite);
  const DWORD length = static_cast<DWORD>(shortWrite ? count / 2 : count);
  DWORD written = 0;
  return WriteFile(handleOf(port), data, length, &written, nullptr) && written == length &&
         !shortWrite;
}

bool serial_ReadByte(KOR_HANDLE port, uint8_t* byte, uint32_t callerLimitMs) {
  const HANDLE handle = handleOf(port);
  PortState state;
  const bool known = lookupPort(handle, &state) && !fault_Hit(Fault::kRead);
  const SerialTimeouts timeouts = readTimeoutsOf(state, callerLimitMs);
  const DWORD wait = readWaitMs(timeouts);
  const DWORD start = GetTickCount();
  DWORD got = 0;
  if (known && applyTimeouts(handle, timeouts) && ReadFile(handle, byte, 1, &got, nullptr) &&
      got == 1) {
    return true;
  }
  // An empty read that came back early (a hung-up line, a failed handle) waits out the rest of
  // its time-out here, so a caller looping on it never spins.
  const DWORD waited = GetTickCount() - start;
  const DWORD pause = wait == INFINITE ? kFailedReadPauseMs : wait;
  if (waited < pause) Sleep(pause - waited);
  return false;
}
