// dlopen and dlclose of the library with slot service threads alive: the unload ends them
// first (a callback at work is waited for, also one that unregistered its own slot), so none
// runs on in unmapped code, and it releases what each registration opened.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "BrixSDK_CE.h"
#include "support/eventually.h"
#include "support/loaded_library.h"
#include "support/slot_callback_probe.h"

namespace {

constexpr int32_t kSlot = 3;

// The library's functions, looked up anew after every load.
struct Library : LoadedSlotFunctions {
  void* handle = nullptr;
  int (*raise)(int slot, int triggerType) = nullptr;  // the virtual controller's

  bool Load() {
    handle = dlopen(BRIX_SDK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return false;
    const bool found = FindIn(handle);
    raise = loadedlibrary_Find<decltype(raise)>(handle, "brixsim_RaiseInterrupt");
    return found && raise != nullptr;
  }
  // Unloads the library; true when it is gone from the process.
  bool Unload() {
    dlclose(handle);
    handle = nullptr;
    return !loadedlibrary_Loaded(BRIX_SDK_LIBRARY);
  }
};
Library gLibrary;

SlotCallbackProbe gCallback;

int32_t KOR_CALL serve() {
  gCallback.Serve(gLibrary.unregisterSlot, kSlot);
  return 1;
}

// Loads the library, registers and enables the slot and raises one interrupt.
void loadAndServeOnce() {
  ASSERT_TRUE(gLibrary.Load()) << dlerror();
  const int startedBefore = gCallback.started.load();
  // The unload leaves the backplane as it was, perhaps with the last interrupt unacknowledged:
  // the disable acknowledges it.
  gLibrary.enableSlot(kSlot, 0);
  ASSERT_EQ(gLibrary.registerSlot(kSlot, serve), 1);
  gLibrary.enableSlot(kSlot, 1);
  ASSERT_EQ(gLibrary.raise(kSlot, 0), 1);
  eventually([startedBefore] { return gCallback.started.load() > startedBefore; });
  ASSERT_GT(gCallback.started.load(), startedBefore);
}

class Unload : public ::testing::Test {
 protected:
  void SetUp() override {
    gCallback.unregisterFirst = false;
    gCallback.workMs = 0;
  }
};

TEST_F(Unload, CyclesWithARegisteredSlotLeaveNoDescriptorOrThread) {
  // The first cycle makes what a process makes once (the loader's and allocator's own).
  loadAndServeOnce();
  ASSERT_TRUE(gLibrary.Unload());
  const int descriptors = loadedlibrary_OpenDescriptors();
  const int threads = loadedlibrary_Threads();
  for (int cycle = 0; cycle < 5; ++cycle) {
    loadAndServeOnce();
    ASSERT_TRUE(gLibrary.Unload());
  }
  EXPECT_EQ(loadedlibrary_OpenDescriptors(), descriptors);
  EXPECT_EQ(loadedlibrary_Threads(), threads);
}

class UnloadDuringCallback : public Unload, public ::testing::WithParamInterface<bool> {};

TEST_P(UnloadDuringCallback, WaitsForTheCallbackToReturn) {
  gCallback.unregisterFirst = GetParam();
  gCallback.workMs = 100;
  loadAndServeOnce();
  const int returnedBefore = gCallback.returned.load();
  ASSERT_TRUE(gLibrary.Unload());
  // Returned before the code it returns into went away; a thread left running there would
  // have crashed the test by now.
  EXPECT_EQ(gCallback.returned.load(), returnedBefore + 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

INSTANTIATE_TEST_SUITE_P(Slot, UnloadDuringCallback, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "UnregisteredByItsCallback" : "Registered";
                         });

}  // namespace
