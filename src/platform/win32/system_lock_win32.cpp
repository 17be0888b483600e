// The system-wide lock as a named mutex in the Global namespace, which every session shares: a
// name without the prefix lands in the session's own Local one, where a service and a desktop
// program would not exclude each other. A holder that ends without releasing it abandons it, and
// the next wait gets it with WAIT_ABANDONED: the lock is then this process's, as after a release.
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/system_lock.h"

namespace {

// The names are ASCII.
std::wstring globalName(const char* name) {
  return L"Global\\" + std::wstring(name, name + std::char_traits<char>::length(name));
}

}  // namespace

bool SystemLock::Enter() {
  if (handle_ == -1) {
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, globalName(name_).c_str());
    if (mutex != nullptr) handle_ = reinterpret_cast<intptr_t>(mutex);
  }
  DWORD error = GetLastError();
  if (handle_ != -1) {
    const DWORD result = WaitForSingleObject(reinterpret_cast<HANDLE>(handle_), INFINITE);
    held_ = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
    if (!held_) error = GetLastError();
  }
  if (!held_ && !failureTold_) {
    failureTold_ = true;
    std::fprintf(stderr,
                 "BrixSDK_CE: the lock Global\\%s cannot be taken (error %lu); other processes may "
                 "interleave with this one's hardware sequences\n",
                 name_, static_cast<unsigned long>(error));
  }
  return held_;
}

void SystemLock::Leave() {
  if (!held_) return;
  ReleaseMutex(reinterpret_cast<HANDLE>(handle_));
  held_ = false;
}

void SystemLock::Close() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
  held_ = false;
}
