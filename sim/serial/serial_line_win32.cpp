// A virtual serial line on Windows (under Wine): a Windows program cannot make pseudo-terminals,
// so a native line bridge outside the process pairs two of them like a null-modem cable, and
// the Wine prefix maps each end to a COM port. The library opens "COM<n>:"; this line serves the
// far end, COM<n + offset>, with BRIX_SIM_LINE_BRIDGE naming the offset. The line keeps the far
// end's COM number (the bridge keeps the pseudo-terminals open), and the line's thread reads in
// short time-outs instead of waiting for a wake-up. A
// hang-up closes only this end: the library's side keeps its (bridged) device, whose reads then
// time out.
//
// The line's thread holds a reference to this DLL from its start until its very end, which it
// leaves through FreeLibraryAndExitThread. So the DLL is never unmapped under a thread that still
// runs its code, and no unload ever waits for a thread: an ending thread needs the loader lock,
// which an unload holds. While lines run, the DLL stays loaded, also after the library that
// loaded it was freed.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "serial/serial_line.h"

struct SerialLineOs {
  int farNumber = -1;  // the far end's COM number while the line has it
  HANDLE thread = nullptr;
  // The line's thread: serves the line, then lets go of the DLL reference that Start took for it.
  static DWORD WINAPI Main(void* line);
};

namespace {

constexpr size_t kChunk = 4096;
constexpr int kMaxComNumber = 255;
// The line's thread notices a stop, a hang-up or queued bytes within this time.
constexpr DWORD kReadSliceMs = 10;

// A far end stays open for the life of the process, so a line that replaces another of its
// number (a reset of the controller) takes the device over at once, while the old line's thread
// may still finish its last read. The lock keeps the two from using the device together.
struct FarEnd {
  std::mutex lock;
  HANDLE handle = INVALID_HANDLE_VALUE;
};

std::mutex gFarEndsLock;
std::map<int, FarEnd>& farEnds() {
  static auto* const table =
      new std::map<int, FarEnd>;  // never destroyed: threads may outlive exit
  return *table;
}

FarEnd& farEnd(int farNumber) {
  std::lock_guard<std::mutex> guard(gFarEndsLock);
  return (*farEnds().try_emplace(farNumber).first).second;
}

// The far end's COM number for line number, 0 when no bridge is configured for it.
int farNumberOf(int number) {
  const char* offset = std::getenv("BRIX_SIM_LINE_BRIDGE");
  if (offset == nullptr || *offset == '\0') return 0;
  const int farNumber = number + std::atoi(offset);
  return farNumber > number && farNumber <= kMaxComNumber ? farNumber : 0;
}

// Opens the device on first use; reads return what is there, or nothing after one slice.
bool openFarEnd(int farNumber, FarEnd* end) {
  if (end->handle != INVALID_HANDLE_VALUE) return true;
  const std::wstring path = L"\\\\.\\COM" + std::to_wstring(farNumber);
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  COMMTIMEOUTS timeouts{MAXDWORD, MAXDWORD, kReadSliceMs, 0, 0};
  if (!SetCommTimeouts(handle, &timeouts)) {
    CloseHandle(handle);
    return false;
  }
  end->handle = handle;
  return true;
}

// This DLL; the reference count is left as it is.
HMODULE ownModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&ownModule), &module);
  return module;
}

}  // namespace

DWORD WINAPI SerialLineOs::Main(void* line) {
  static_cast<SerialLine*>(line)->Run();
  FreeLibraryAndExitThread(ownModule(), 0);
}

// The far COM port's speed is the bridge's, not the opener's: the library's record stands.
std::optional<uint32_t> SerialLine::DeviceSpeed() const {
  return std::nullopt;
}

SerialLine::SerialLine(int number, std::shared_ptr<LinePeer> peer, SettingsSource settings)
    : number_(number), peer_(std::move(peer)), settings_(settings), os_(new SerialLineOs) {
  const int farNumber = farNumberOf(number);
  if (farNumber == 0) return;
  FarEnd& end = farEnd(farNumber);
  std::lock_guard<std::mutex> guard(end.lock);
  if (!openFarEnd(farNumber, &end)) return;
  // A new line starts silent, as a fresh pseudo-terminal would.
  PurgeComm(end.handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
  os_->farNumber = farNumber;
  slavePath_ = "\\\\.\\COM" + std::to_string(number);
}

bool SerialLine::Valid() const {
  return os_->farNumber >= 0;
}

SerialLine::~SerialLine() {
  RequestStop();
  Join();
  CloseEnds();
}

void SerialLine::Start() {
  if (!Valid()) return;
  HMODULE held = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCWSTR>(&SerialLineOs::Main), &held)) {
    return;
  }
  os_->thread = CreateThread(nullptr, 0, SerialLineOs::Main, this, 0, nullptr);
  if (os_->thread == nullptr) FreeLibrary(held);
}

// The line's thread notices a stop, a hang-up or queued bytes within one read slice.
void SerialLine::Wake() {}

// Waits until the thread has finished serving, never for its end (see above).
void SerialLine::Join() {
  if (os_->thread == nullptr) return;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    received_cv_.wait(lock, [this] { return finished_.load(); });
  }
  CloseHandle(os_->thread);
  os_->thread = nullptr;
}

// The device stays open for the next line of this number; this line only lets go of it.
void SerialLine::CloseEnds() {
  os_->farNumber = -1;
}

// Sleeps for the peer in slices, ending early when the line is being torn down.
bool SerialLine::Pause(uint32_t milliseconds) {
  const ULONGLONG deadline = GetTickCount64() + milliseconds;
  while (!stop_) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return true;
    Sleep(static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, kReadSliceMs)));
  }
  return false;
}

// Runs on the line's thread only. The far end has no write time-out: flow control is off, so a
// write completes as the bridge takes the bytes.
void SerialLine::Send(const std::string& bytes) {
  if (stop_ || hangUp_ || !Valid() || bytes.empty()) return;
  FarEnd& end = farEnd(os_->farNumber);
  std::lock_guard<std::mutex> guard(end.lock);
  DWORD written = 0;
  WriteFile(end.handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// Reads for one slice; the far end gone means nothing more can arrive.
void SerialLine::ServeOnce() {
  if (!Valid()) {
    Sleep(kReadSliceMs);
    return;
  }
  char buffer[kChunk];
  DWORD got = 0;
  {
    FarEnd& end = farEnd(os_->farNumber);
    std::lock_guard<std::mutex> guard(end.lock);
    if (stop_) return;  // a newer line of this number may own the device already
    if (!ReadFile(end.handle, buffer, sizeof buffer, &got, nullptr)) {
      hangUp_ = true;
      return;
    }
  }
  if (got != 0) Deliver(std::string(buffer, got));
}
