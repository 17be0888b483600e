// A library that a test loads itself (dlopen, LoadLibrary) to unload it again: its functions
// looked up by name, and a short exchange through it with a remote module of the default
// controller's line COM8.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "BrixSDK_CE.h"

#if defined(_WIN32)
#include <windows.h>
using LoadedLibrary = HMODULE;
#else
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
