// The per-thread last error: one table keyed by thread identifier, guarded by one lock that is
// held only for a single lookup and update.
#include "errors/last_error.h"

#include <new>
#include <unordered_map>

#include "BrixSDK_CE.h"
#include "platform/kernel.h"
#include "platform/lasting.h"

namespace {

struct LastErrorTable {
  PlatformLock lock;
  std::unordered_map<uint32_t, uint32_t> codes;
};

// Made by the first call, which may come from another library's static construction before
// this library's attach.
Lasting<LastErrorTable>& table() {
  static Lasting<LastErrorTable> instance;
  return instance;
}

}  // namespace

void lasterror_Release() {
  table().Destroy();
}

// When memory runs out the table cannot take a new thread's entry: the get then answers 0 and
// the set is dropped, so no allocation failure ever leaves the library.
uint32_t kor_GetLastError(void) {
  const uint32_t thread = platform_ThreadId();
  Lasting<LastErrorTable>& errors = table();
  PlatformLockGuard guard(errors->lock);
  try {
    return errors->codes.try_emplace(thread, 0).first->second;
  } catch (const std::bad_alloc&) {
    return KOR_ERR_SUCCESS;
  }
}

void kor_SetLastError(uint32_t code) {
  const uint32_t thread = platform_ThreadId();
  Lasting<LastErrorTable>& errors = table();
  PlatformLockGuard guard(errors->lock);
  try {
    errors->codes[thread] = code;
  } catch (const std::bad_alloc&) {
  }
}

void kor_ClearLastError(void) {
  const uint32_t thread = platform_ThreadId();
  Lasting<LastErrorTable>& errors = table();
  PlatformLockGuard guard(errors->lock);
  errors->codes.erase(thread);
}
