// LoadLibrary and FreeLibrary of the DLL while the virtual controller serves its serial lines.
// This program links neither DLL, so each FreeLibrary really unloads the library. FreeLibrary
// must return at once (it runs under the loader lock, which a thread needs to end), and the
// controller's lines must keep working for the next load.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>

#include "BrixSDK_CE.h"

namespace {

constexpr uint32_t kReplyTimeoutMs = 2000;
constexpr uint32_t kReceiveTimeoutOnly = 1;  // uart_SetTimeOut type
constexpr int kCycles = 3;
constexpr DWORD kPromptMs = 10000;

template <typename Function>
Function resolve(HMODULE library, const char* name) {
  auto* const symbol = reinterpret_cast<void*>(GetProcAddress(library, name));
  EXPECT_NE(symbol, nullptr) << name;
  return reinterpret_cast<Function>(symbol);
}

DWORD WINAPI freeLibrary(void* library) {
  FreeLibrary(static_cast<HMODULE>(library));
  return 0;
}

// A remote module of the default controller's line COM8 answers its name query.
void exchangeOnLine(HMODULE sdk) {
  const KOR_HANDLE port =
      resolve<KOR_HANDLE (*)(const char*)>(sdk, "uart_Open")("COM8,115200,N,8,1");
  ASSERT_NE(port, KOR_INVALID_HANDLE);
  // A loaded machine may answer late: only a missing reply should fail.
  resolve<int32_t (*)(KOR_HANDLE, uint32_t, uint32_t)>(sdk, "uart_SetTimeOut")(
      port, kReplyTimeoutMs, kReceiveTimeoutOnly);
  char reply[1024] = "";
  EXPECT_EQ(resolve<int32_t (*)(KOR_HANDLE, const char*, char*)>(sdk, "uart_SendCmd")(port, "$01M",
                                                                                      reply),
            1);
  EXPECT_EQ(reply[0], '!') << reply;
  resolve<int32_t (*)(KOR_HANDLE)>(sdk, "uart_Close")(port);
}

TEST(UnloadWin32, FreeLibraryReturnsPromptlyWhileTheControllerServesLines) {
  if (std::getenv("BRIX_SIM_LINE_BRIDGE") == nullptr) {
    GTEST_SKIP() << "needs the line bridge of scripts/test-win32.sh";
  }
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE(cycle);
    HMODULE const sdk = LoadLibraryW(L"BrixSDK_CE.dll");
    ASSERT_NE(sdk, nullptr);
    exchangeOnLine(sdk);
    // On another thread, so that a hang fails the test instead of stopping it.
    HANDLE const unloading = CreateThread(nullptr, 0, freeLibrary, sdk, 0, nullptr);
    ASSERT_NE(unloading, nullptr);
    const DWORD waited = WaitForSingleObject(unloading, kPromptMs);
    CloseHandle(unloading);
    if (waited != WAIT_OBJECT_0) {
      ADD_FAILURE() << "FreeLibrary did not return within " << kPromptMs << " ms";
      std::fflush(stdout);
      TerminateProcess(GetCurrentProcess(), 1);  // the loader lock stays taken: exit cannot run
    }
    EXPECT_EQ(GetModuleHandleW(L"BrixSDK_CE.dll"), nullptr);
  }
  // The lines' threads still run: in code that stayed mapped.
  Sleep(200);
}

}  // namespace
