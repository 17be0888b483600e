// LoadLibrary and FreeLibrary of the DLL with slot service threads alive. A service thread
// keeps the DLL loaded until it has ended, so FreeLibrary returns at once (the detach never
// waits for a thread under the loader lock) and no thread runs on in unmapped code: the DLL
// goes with the last reference, be it the application's or the last service thread's.
// The program does not link the DLL; it links the virtual controller to raise interrupts.
#include <gtest/gtest.h>
#include <windows.h>

#include "BrixSDK_CE.h"
#include "support/eventually.h"
#include "support/loaded_library.h"
#include "support/sim_interrupt.h"
#include "support/slot_callback_probe.h"

namespace {

constexpr int32_t kSlot = 3;
constexpr wchar_t kDll[] = L"BrixSDK_CE.dll";
constexpr DWORD kPromptlyMs = 10000;

// The DLL's functions, looked up anew after every load.
struct Library : LoadedSlotFunctions {
  HMODULE dll = nullptr;
  decltype(&kor_GetLastError) lastError = nullptr;

  bool Load() {
    dll = LoadLibraryW(kDll);
    if (dll == nullptr) return false;
    const bool found = FindIn(dll);
    lastError = loadedlibrary_Find<decltype(lastError)>(dll, "kor_GetLastError");
    return found && lastError != nullptr;
  }
  // FreeLibrary on a thread of its own; false when it has not returned within kPromptlyMs.
  bool Free() {
    const bool returned = loadedlibrary_FreePromptly(dll, kPromptlyMs);
    dll = nullptr;
    return returned;
  }
};
Library gLibrary;

SlotCallbackProbe gCallback;

int32_t KOR_CALL serve() {
  gCallback.Serve(gLibrary.unregisterSlot, kSlot);
  return 1;
}

bool dllLoaded() {
  return loadedlibrary_Loaded(kDll);
}

// Raises one interrupt once the last one is acknowledged (so that the two do not merge) and
// waits for its callback to start.
void raiseAndWaitForTheCallback() {
  const int before = gCallback.started.load();
  ASSERT_TRUE(siminterrupt_RaiseWhenArmed(kSlot, 0));
  ASSERT_TRUE(eventually([before] { return gCallback.started.load() > before; }));
}

// Registers the slot and enables its interrupt.
void serveTheSlot() {
  ASSERT_EQ(gLibrary.registerSlot(kSlot, serve), 1);
  gLibrary.enableSlot(kSlot, 1);
}

TEST(UnloadWin32, FreeLibraryWithARegisteredSlotReturnsAndTheSlotStaysServed) {
  ASSERT_FALSE(dllLoaded());
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(gLibrary.Load()) << round;
    if (round == 0) {
      serveTheSlot();
    } else {
      // The slot's service thread kept the DLL, and with it the registration.
      EXPECT_EQ(gLibrary.registerSlot(kSlot, serve), 0) << round;
      EXPECT_EQ(gLibrary.lastError(), KOR_ERR_SLOT_REGISTERED) << round;
    }
    raiseAndWaitForTheCallback();
    ASSERT_TRUE(gLibrary.Free()) << "FreeLibrary hangs in round " << round;
    EXPECT_TRUE(dllLoaded()) << round;
  }
  // Served after the application's last FreeLibrary, by the thread that keeps the DLL.
  raiseAndWaitForTheCallback();
  // Unregistration ends the thread, which drops its reference: the next FreeLibrary unloads.
  ASSERT_TRUE(gLibrary.Load());
  EXPECT_EQ(gLibrary.unregisterSlot(kSlot), 1);
  ASSERT_TRUE(gLibrary.Free());
  EXPECT_FALSE(dllLoaded());
}

TEST(UnloadWin32, ACallbackThatUnregisteredItsSlotKeepsTheDllUntilItReturns) {
  ASSERT_FALSE(dllLoaded());
  ASSERT_TRUE(gLibrary.Load());
  gCallback.unregisterFirst = true;
  gCallback.workMs = 200;
  serveTheSlot();
  const int returnedBefore = gCallback.returned.load();
  raiseAndWaitForTheCallback();
  ASSERT_TRUE(gLibrary.Free());
  EXPECT_TRUE(dllLoaded());  // the callback is still at work
  ASSERT_TRUE(eventually([returnedBefore] { return gCallback.returned.load() > returnedBefore; }));
  // The thread's own reference was the last one.
  EXPECT_TRUE(eventually([] { return !dllLoaded(); }));
  gCallback.unregisterFirst = false;
  gCallback.workMs = 0;
}

}  // namespace
