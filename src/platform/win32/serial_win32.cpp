// The Windows hooks of the serial device: the communications API on "\\.\COM<n>" device paths
// (the only form that opens every port number; "COM10:" and above do not open on desktop
// Windows). The device's time-outs are the program's: the library writes them only when asked to
// (serial_SetTimeouts) and waits for input itself, on its own deadline and the port's wake event.
#include <windows.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/kernel.h"
#include "platform/lasting.h"
#include "platform/serial_os.h"

struct OsPort {
  DCB saved{};  // restored on close, with savedTimeouts
  COMMTIMEOUTS savedTimeouts{};
  // Its entry in the reserved devices (null for an adopted device).
  const std::wstring* device = nullptr;
  HANDLE wake = nullptr;  // manual-reset event, set once the port is closing: ends every wait
  // Held from a look at the input queue to the ReadFile that takes the byte, and by an input
  // purge: the byte another reader or a purge takes in between would leave a ReadFile waiting
  // under the port's own time-outs.
  PlatformLock inputLock;
  OsPort() = default;
  OsPort(const OsPort&) = delete;
  OsPort& operator=(const OsPort&) = delete;
  ~OsPort() {
    if (wake != nullptr) CloseHandle(wake);
  }
};

namespace {

constexpr int64_t kNanosPerMs = 1000000;

// How often a read that waits looks at the driver's input queue. A blocking ReadFile would wait
// under the port's own time-outs, and Wine does not cancel it at a close.
constexpr int64_t kInputLookMs = 1;

// Devices open or being opened. Windows drivers refuse a second open themselves; this makes a
// second open in the process fail where a driver does not (Wine's serial devices). Entries stay
// where they are until erased, so ports point at them.
struct ReservedDevices {
  PlatformLock lock;
  std::set<std::wstring> names;
};

// Never destroyed by static destruction, as the ports that point into it.
Lasting<ReservedDevices>& lastingReservedDevices() {
  static Lasting<ReservedDevices> instance;
  return instance;
}

ReservedDevices& reservedDevices() {
  return *lastingReservedDevices();
}

std::wstring wideOf(const std::string& utf8) {
  const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  if (units <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &wide[0], units);
  wide.resize(static_cast<size_t>(units) - 1);
  return wide;
}

COMMTIMEOUTS commTimeoutsOf(const SerialTimeouts& t) {
  return COMMTIMEOUTS{t.readInterval, t.readTotalMultiplier, t.readTotalConstant,
                      t.writeTotalMultiplier, t.writeTotalConstant};
}

SerialTimeouts timeoutsOf(const COMMTIMEOUTS& t) {
  return SerialTimeouts{t.ReadIntervalTimeout, t.ReadTotalTimeoutMultiplier,
                        t.ReadTotalTimeoutConstant, t.WriteTotalTimeoutMultiplier,
                        t.WriteTotalTimeoutConstant};
}

HANDLE handleOf(KOR_HANDLE port) {
  return static_cast<HANDLE>(port);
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
  std::lock_guard<PlatformLock> guard(devices.lock);
  const auto [entry, reserved] = devices.names.insert(device);
  return reserved ? &*entry : nullptr;
}

void releaseDevice(const std::wstring* device) {
  if (device == nullptr) return;
  ReservedDevices& devices = reservedDevices();
  std::lock_guard<PlatformLock> guard(devices.lock);
  devices.names.erase(devices.names.find(*device));
}

// The device with its settings and time-outs from before the open (set in *settings and
// *timeouts too) and its wake event; null when they cannot be had.
std::shared_ptr<OsPort> portOf(HANDLE handle, SerialLineSettings* settings,
                               SerialTimeouts* timeouts) {
  auto port = std::make_shared<OsPort>();
  port->saved.DCBlength = sizeof(DCB);
  port->wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (port->wake == nullptr || !GetCommState(handle, &port->saved) ||
      !GetCommTimeouts(handle, &port->savedTimeouts)) {
    return nullptr;
  }
  *settings = settingsOf(port->saved);
  *timeouts = timeoutsOf(port->savedTimeouts);
  return port;
}

// Milliseconds until deadlineNs, rounded up; 0 once it has passed, and the longest wait for none.
DWORD msUntil(int64_t deadlineNs) {
  if (deadlineNs == kNoDeadline) return INFINITE;
  const int64_t leftNs = deadlineNs - platform_MonotonicNs();
  return leftNs <= 0 ? 0 : static_cast<DWORD>((leftNs + kNanosPerMs - 1) / kNanosPerMs);
}

}  // namespace

std::string serialos_DefaultPath(int number) {
  return "\\\\.\\COM" + std::to_string(number);
}

std::shared_ptr<OsPort> serialos_Open(const std::string& path, KOR_HANDLE* handle,
                                      SerialLineSettings* settings, SerialTimeouts* timeouts) {
  const std::wstring* device = reserveDevice(wideOf(path));
  if (device == nullptr) return nullptr;
  // No sharing: a second open of the same device fails.
  const HANDLE opened = CreateFileW(device->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  std::shared_ptr<OsPort> port =
      opened != INVALID_HANDLE_VALUE ? portOf(opened, settings, timeouts) : nullptr;
  if (port == nullptr) {
    if (opened != INVALID_HANDLE_VALUE) CloseHandle(opened);
    releaseDevice(device);
    return nullptr;
  }
  port->device = device;
  *handle = opened;
  return port;
}

// A COM device the application opened itself becomes a port with the settings and time-outs it
// has. Any other handle (never opened, closed, or a file, pipe or console) is never touched.
std::shared_ptr<OsPort> serialos_Adopt(KOR_HANDLE port, SerialLineSettings* settings,
                                       SerialTimeouts* timeouts) {
  const HANDLE handle = handleOf(port);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      GetFileType(handle) != FILE_TYPE_CHAR) {
    return nullptr;
  }
  return portOf(handle, settings, timeouts);
}

// A handle value closed behind the library's back and reused for a file names no device.
bool serialos_Current(KOR_HANDLE port, const OsPort&) {
  return GetFileType(handleOf(port)) == FILE_TYPE_CHAR;
}

// Reads under way end at once instead of at their time-outs, and so do writes where the system
// cancels them.
void serialos_Wake(KOR_HANDLE port, OsPort& os) {
  SetEvent(os.wake);
  CancelIoEx(handleOf(port), nullptr);
}

// The device is free for another open once it is closed.
bool serialos_Close(KOR_HANDLE port, OsPort& os) {
  const HANDLE handle = handleOf(port);
  SetCommState(handle, &os.saved);
  SetCommTimeouts(handle, &os.savedTimeouts);
  const bool closed = CloseHandle(handle);
  releaseDevice(os.device);
  return closed;
}

void serialos_ReleaseAll() {
  lastingReservedDevices().Destroy();
}

bool serialos_ApplySettings(KOR_HANDLE port, OsPort&, const SerialLineSettings& settings) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(handleOf(port), &dcb)) return false;
  applySettings(settings, &dcb);
  return SetCommState(handleOf(port), &dcb);
}

// The program may have changed them with its own call since the open.
void serialos_DeviceTimeouts(KOR_HANDLE port, OsPort&, SerialTimeouts* timeouts) {
  COMMTIMEOUTS device{};
  if (GetCommTimeouts(handleOf(port), &device)) *timeouts = timeoutsOf(device);
}

bool serialos_ApplyTimeouts(KOR_HANDLE port, OsPort&, const SerialTimeouts& timeouts) {
  COMMTIMEOUTS device = commTimeoutsOf(timeouts);
  return SetCommTimeouts(handleOf(port), &device);
}

bool serialos_Purge(KOR_HANDLE port, OsPort& os, bool output, bool input) {
  const DWORD queues = (output ? PURGE_TXCLEAR : 0) | (input ? PURGE_RXCLEAR : 0);
  PlatformLockGuard guard(os.inputLock);
  return PurgeComm(handleOf(port), queues);
}

// The device counts the write time-outs it was given (serial_SetTimeouts), so the deadline is not
// needed here.
bool serialos_Write(KOR_HANDLE port, OsPort&, const void* data, size_t count, int64_t) {
  if (count > MAXDWORD) return false;
  const DWORD length = static_cast<DWORD>(count);
  DWORD written = 0;
  return WriteFile(handleOf(port), data, length, &written, nullptr) && written == length;
}

// A byte in the driver's input queue is read at once (ReadFile then returns under any time-outs,
// as no other reader of the port can take it first); until one is there the read looks again every
// kInputLookMs, up to its deadline or the port's close. A deadline that has passed still looks
// once.
bool serialos_ReadByte(KOR_HANDLE port, OsPort& os, uint8_t* byte, int64_t deadlineNs) {
  const HANDLE handle = handleOf(port);
  for (;;) {
    {
      PlatformLockGuard guard(os.inputLock);
      DWORD errors = 0;
      COMSTAT status{};
      if (!ClearCommError(handle, &errors, &status)) return false;
      if (status.cbInQue > 0) {
        DWORD got = 0;
        return ReadFile(handle, byte, 1, &got, nullptr) && got == 1;
      }
    }
    const DWORD leftMs = msUntil(deadlineNs);
    if (leftMs == 0) return false;
    const DWORD lookMs = leftMs < kInputLookMs ? leftMs : static_cast<DWORD>(kInputLookMs);
    if (WaitForSingleObject(os.wake, lookMs) != WAIT_TIMEOUT) return false;
  }
}

// Measured on the monotonic clock: a driver's time-out and Sleep may each end a little
// early by it.
void serialos_SleepUntilNs(int64_t deadlineNs) {
  for (;;) {
    const int64_t leftNs = deadlineNs - platform_MonotonicNs();
    if (leftNs <= 0) return;
    Sleep(static_cast<DWORD>((leftNs + kNanosPerMs - 1) / kNanosPerMs));
  }
}
