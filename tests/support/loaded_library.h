// A library that a test loads itself (dlopen, LoadLibrary) to unload it again: its functions
// looked up by name, whether it is still loaded, what the process holds open, and a short
// exchange through it with a remote module of the default controller's line COM8.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "BrixSDK_CE.h"

#if defined(_WIN32)
#include <windows.h>
using LoadedLibrary = HMODULE;
#else
#include <dirent.h>
#include <dlfcn.h>
using LoadedLibrary = void*;
#endif

// The function name in library, nullptr (and a test failure) when it has none.
template <typename Function>
Function loadedlibrary_Find(LoadedLibrary library, const char* name) {
#if defined(_WIN32)
  const FARPROC symbol = GetProcAddress(library, name);
#else
  void* const symbol = dlsym(library, name);
#endif
  EXPECT_NE(symbol, nullptr) << name;
  Function function = nullptr;
  static_assert(sizeof function == sizeof symbol, "function pointers of one size");
  std::memcpy(&function, &symbol, sizeof function);
  return function;
}

// The slot interrupt functions of a loaded library.
struct LoadedSlotFunctions {
  decltype(&kor_RegisterSlotInterrupt) registerSlot = nullptr;
  decltype(&kor_UnregisterSlotInterrupt) unregisterSlot = nullptr;
  decltype(&kor_EnableSlotInterrupt) enableSlot = nullptr;

  // Looks them up in library; true when it has them all.
  bool FindIn(LoadedLibrary library) {
    registerSlot = loadedlibrary_Find<decltype(registerSlot)>(library, "kor_RegisterSlotInterrupt");
    unregisterSlot =
        loadedlibrary_Find<decltype(unregisterSlot)>(library, "kor_UnregisterSlotInterrupt");
    enableSlot = loadedlibrary_Find<decltype(enableSlot)>(library, "kor_EnableSlotInterrupt");
    return registerSlot != nullptr && unregisterSlot != nullptr && enableSlot != nullptr;
  }
};

#if defined(_WIN32)
// Whether the module name is in the process.
inline bool loadedlibrary_Loaded(const wchar_t* name) {
  return GetModuleHandleW(name) != nullptr;
}
#else
// Whether the library at path is still in the process (asked without loading it).
inline bool loadedlibrary_Loaded(const char* path) {
  void* const library = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (library != nullptr) dlclose(library);
  return library != nullptr;
}

// The entries of a /proc directory, "." and ".." left out; -1 (and a test failure) when it
// cannot be listed.
inline int loadedlibrary_EntriesOf(const char* directory) {
  DIR* const listing = opendir(directory);
  if (listing == nullptr) {
    ADD_FAILURE() << "cannot list " << directory << ": " << std::strerror(errno);
    return -1;
  }
  int count = 0;
  while (dirent* entry = readdir(listing)) count += entry->d_name[0] != '.';
  closedir(listing);
  return count;
}

// The process's open file descriptors and its threads.
inline int loadedlibrary_OpenDescriptors() {
  return loadedlibrary_EntriesOf("/proc/self/fd");
}
inline int loadedlibrary_Threads() {
  return loadedlibrary_EntriesOf("/proc/self/task");
}
#endif

// A remote module of the default controller's line COM8 answers its name query through sdk.
inline void loadedlibrary_ExchangeOnCom8(LoadedLibrary sdk) {
  constexpr uint32_t kReplyTimeoutMs = 2000;
  constexpr uint32_t kReceiveTimeoutOnly = 1;  // uart_SetTimeOut type
  const KOR_HANDLE port =
      loadedlibrary_Find<decltype(&uart_Open)>(sdk, "uart_Open")("COM8,115200,N,8,1");
  ASSERT_NE(port, KOR_INVALID_HANDLE);
  // A loaded machine may answer late: only a missing reply should fail.
  loadedlibrary_Find<decltype(&uart_SetTimeOut)>(sdk, "uart_SetTimeOut")(port, kReplyTimeoutMs,
                                                                         kReceiveTimeoutOnly);
  char reply[1024] = "";
  EXPECT_EQ(loadedlibrary_Find<decltype(&uart_SendCmd)>(sdk, "uart_SendCmd")(port, "$01M", reply),
            1);
  EXPECT_EQ(reply[0], '!') << reply;
  EXPECT_EQ(loadedlibrary_Find<decltype(&uart_Close)>(sdk, "uart_Close")(port), 1);
}

#if defined(_WIN32)
inline DWORD WINAPI loadedlibrary_FreeOnThread(void* library) {
  FreeLibrary(static_cast<HMODULE>(library));
  return 0;
}

// FreeLibrary on a thread of its own, so that a hang fails the test instead of stopping it;
// false when it has not returned within milliseconds.
inline bool loadedlibrary_FreePromptly(HMODULE library, DWORD milliseconds) {
  HANDLE const freeing = CreateThread(nullptr, 0, loadedlibrary_FreeOnThread, library, 0, nullptr);
  if (freeing == nullptr) return false;
  const bool returned = WaitForSingleObject(freeing, milliseconds) == WAIT_OBJECT_0;
  CloseHandle(freeing);
  return returned;
}
#endif
