// LoadLibrary and FreeLibrary of the DLL while the virtual controller serves its serial lines.
// This program links neither DLL, so each FreeLibrary really unloads the library. FreeLibrary
// must return at once (it runs under the loader lock, which a thread needs to end), and the
// controller's lines must keep working for the next load.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>

#include "BrixSDK_CE.h"
#include "support/loaded_library.h"

namespace {

constexpr int kCycles = 3;
constexpr DWORD kPromptMs = 10000;

TEST(UnloadWin32, FreeLibraryReturnsPromptlyWhileTheControllerServesLines) {
  if (std::getenv("BRIX_SIM_LINE_BRIDGE") == nullptr) {
    GTEST_SKIP() << "needs the line bridge of scripts/test-win32.sh";
  }
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE(cycle);
    HMODULE const sdk = LoadLibraryW(L"BrixSDK_CE.dll");
    ASSERT_NE(sdk, nullptr);
    loadedlibrary_ExchangeOnCom8(sdk);
    if (!loadedlibrary_FreePromptly(sdk, kPromptMs)) {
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
