// The Windows hooks of the serial device: the communications API on "\\.\COM<n>" device paths
// (the only form that opens every port number; "COM10:" and above do not open on desktop
// Windows). The device counts the read and write time-outs it is given itself.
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
  PlatformLock appliedLock;                         // guards applied
  SerialTimeouts applied = kSerialDefaultTimeouts;  // what the device has now
};

namespace {

constexpr int64_t kNanosPerMs = 1000000;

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

// The device and its settings from before the open; null when they cannot be had.
std::shared_ptr<OsPort> portOf(HANDLE handle) {
  auto port = std::make_shared<OsPort>();
  port->saved.DCBlength = sizeof(DCB);
  if (!GetCommState(handle, &port->saved) || !GetCommTimeouts(handle, &port->savedTimeouts)) {
    return nullptr;
  }
  return port;
}

}  // namespace

std::string serialos_DefaultPath(int number) {
  return "\\\\.\\COM" + std::to_string(number);
}

std::shared_ptr<OsPort> serialos_Open(const std::string& path, KOR_HANDLE* handle,
                                      SerialLineSettings* settings) {
  const std::wstring* device = reserveDevice(wideOf(path));
  if (device == nullptr) return nullptr;
  // No sharing: a second open of the same device fails.
  const HANDLE opened = CreateFileW(device->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  std::shared_ptr<OsPort> port = opened != INVALID_HANDLE_VALUE ? portOf(opened) : nullptr;
  COMMTIMEOUTS initial = commTimeoutsOf(kSerialDefaultTimeouts);
  if (port == nullptr || !SetCommTimeouts(opened, &initial)) {
    if (opened != INVALID_HANDLE_VALUE) CloseHandle(opened);
    releaseDevice(device);
    return nullptr;
  }
  port->device = device;
  *settings = settingsOf(port->saved);
  *handle = opened;
  return port;
}

// A COM device the application opened itself becomes a port with the settings and time-outs it
// has. Any other handle (never opened, closed, or a file, pipe or console) is never touched.
std::shared_ptr<OsPort> serialos_Adopt(KOR_HANDLE port, SerialLineSettings* settings) {
  const HANDLE handle = handleOf(port);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      GetFileType(handle) != FILE_TYPE_CHAR) {
    return nullptr;
  }
  std::shared_ptr<OsPort> adopted = portOf(handle);
  if (adopted == nullptr) return nullptr;
  adopted->applied = timeoutsOf(adopted->savedTimeouts);
  *settings = settingsOf(adopted->saved);
  return adopted;
}

// A handle value closed behind the library's back and reused for a file names no device.
bool serialos_Current(KOR_HANDLE port, const OsPort&) {
  return GetFileType(handleOf(port)) == FILE_TYPE_CHAR;
}

// Reads and writes under way end at once instead of at their time-outs.
void serialos_Wake(KOR_HANDLE port, OsPort&) {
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

// Gives the device timeouts unless it has them already (a change costs a driver call).
bool serialos_ApplyTimeouts(KOR_HANDLE port, OsPort& os, const SerialTimeouts& timeouts) {
  {
    std::lock_guard<PlatformLock> guard(os.appliedLock);
    if (os.applied == timeouts) return true;
  }
  COMMTIMEOUTS device = commTimeoutsOf(timeouts);
  if (!SetCommTimeouts(handleOf(port), &device)) return false;
  std::lock_guard<PlatformLock> guard(os.appliedLock);
  os.applied = timeouts;
  return true;
}

bool serialos_Purge(KOR_HANDLE port, OsPort&, bool output, bool input) {
  const DWORD queues = (output ? PURGE_TXCLEAR : 0) | (input ? PURGE_RXCLEAR : 0);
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

// The device waits for the byte itself, under the read's own time-out record.
bool serialos_ReadByte(KOR_HANDLE port, OsPort& os, uint8_t* byte, const SerialReadTerms& terms) {
  DWORD got = 0;
  return serialos_ApplyTimeouts(port, os, terms.timeouts) &&
         ReadFile(handleOf(port), byte, 1, &got, nullptr) && got == 1;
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
