// Loading and unloading the library with dlopen() and dlclose(), as plug-in hosts do. This
// program links neither the library nor the virtual controller: it reaches both through
// dlsym(), so an unload really unmaps them.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "BrixSDK_CE.h"
#include "BrixSim.h"
#include "support/loaded_library.h"

// The address sanitizer adds a handler of its own, never freed, to the exit list for every exit
// registration (of each static object's destructor), so there its heap grows with each load.
// Its leak check at the end of the program finds what an unload left behind instead: the
// unloaded library's pointers are gone, so such memory is unreachable.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kHeapComparable = false;
#else
constexpr bool kHeapComparable = true;
#endif

namespace {

constexpr int kCycles = 1000;
constexpr int kWarmUpCycles = 100;  // the C library's own caches settle within these
// The dynamic loader's own bookkeeping grows a little now and then (about 10 bytes a cycle);
// one lock left behind per cycle would already add 72 KiB.
constexpr size_t kHeapSlack = 32 * 1024;
constexpr int32_t kInterruptSlot = 4;  // interrupt-capable module of the default controller

size_t heapInUse() {
  return mallinfo2().uordblks;
}

// One short session of a program: last errors, parallel-bus inputs, the slot interrupt enable,
// a pass of the message loop and an exchange with a remote module of the line COM8.
void useLibrary(void* sdk) {
  loadedlibrary_Find<void (*)(uint32_t)>(sdk, "kor_SetLastError")(KOR_ERR_UART_RESPONSE);
  EXPECT_EQ(loadedlibrary_Find<uint32_t (*)()>(sdk, "kor_GetLastError")(), KOR_ERR_UART_RESPONSE);
  EXPECT_EQ(
      loadedlibrary_Find<uint32_t (*)(int32_t, int32_t)>(sdk, "_kor_ReadDI")(kInterruptSlot, 1) &
          0xFF,
      0x00u);
  loadedlibrary_Find<void (*)(int32_t, int32_t)>(sdk, "kor_EnableSlotInterrupt")(kInterruptSlot, 1);
  loadedlibrary_Find<void (*)()>(sdk, "kor_DoEvents")();
  loadedlibrary_ExchangeOnCom8(sdk);
}

TEST(UnloadCycles, AThousandCyclesLeaveMemoryAndDescriptorsFlat) {
  size_t heapAfterWarmUp = 0;
  int descriptorsAfterWarmUp = 0;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    void* const sdk = dlopen(SDK_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(sdk, nullptr) << dlerror();
    useLibrary(sdk);
    ASSERT_EQ(dlclose(sdk), 0);
    ASSERT_FALSE(loadedlibrary_Loaded(SDK_PATH)) << "cycle " << cycle;
    ASSERT_FALSE(loadedlibrary_Loaded(SIM_PATH)) << "cycle " << cycle;
    if (cycle + 1 == kWarmUpCycles) {
      heapAfterWarmUp = heapInUse();
      descriptorsAfterWarmUp = loadedlibrary_OpenDescriptors();
    }
    if (::testing::Test::HasFailure()) return;
  }
  if (kHeapComparable) {
    EXPECT_LE(heapInUse(), heapAfterWarmUp + kHeapSlack);
  }
  EXPECT_EQ(loadedlibrary_OpenDescriptors(), descriptorsAfterWarmUp);
}

// Texts the controller returns to a thread (a description's summary) go with the library: it is
// unmapped after each unload, and so many loads need more thread storage than the process would
// have if each load kept its own.
TEST(UnloadCycles, TextsReturnedToAThreadLeaveTheControllerUnloadable) {
  constexpr int kTextCycles = 600;  // each load takes three thread keys; a process has 1024
  char description[] = "/tmp/unload-description-XXXXXX";
  const int file = mkstemp(description);
  ASSERT_GE(file, 0);
  close(file);  // empty: the built-in controller
  size_t heapAfterWarmUp = 0;
  for (int cycle = 0; cycle < kTextCycles; ++cycle) {
    void* const sim = dlopen(SIM_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(sim, nullptr) << dlerror();
    const char* const text = loadedlibrary_Find<const char* (*)(const char*)>(
        sim, "brixsim_DescribeDescription")(description);
    ASSERT_NE(text, nullptr) << "cycle " << cycle;
    EXPECT_NE(std::strstr(text, "\"slotCode\""), nullptr) << text;
    ASSERT_EQ(dlclose(sim), 0);
    ASSERT_FALSE(loadedlibrary_Loaded(SIM_PATH)) << "cycle " << cycle;
    if (cycle + 1 == kWarmUpCycles) heapAfterWarmUp = heapInUse();
  }
  unlink(description);
  if (kHeapComparable) {
    EXPECT_LE(heapInUse(), heapAfterWarmUp + kHeapSlack);
  }
}

// A program that keeps the virtual controller for itself: after the library's unload the
// controller must call none of the hooks the library gave it.
TEST(UnloadCycles, ControllerReachesNoHookOfAnUnloadedLibrary) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        void* const sim = dlopen(SIM_PATH, RTLD_NOW | RTLD_LOCAL);
        void* const sdk = dlopen(SDK_PATH, RTLD_NOW | RTLD_LOCAL);
        if (sim == nullptr || sdk == nullptr) std::exit(2);
        useLibrary(sdk);
        dlclose(sdk);
        if (loadedlibrary_Loaded(SDK_PATH)) std::exit(3);
        // A new line registers its COM name; the interrupt sets the slot's named event.
        if (loadedlibrary_Find<int (*)(int)>(sim, "brixsim_SerialCreate")(30) != 1) std::exit(4);
        loadedlibrary_Find<int (*)(int, int)>(sim, "brixsim_RaiseInterrupt")(kInterruptSlot, 0);
        BrixSimInterruptState state{};
        loadedlibrary_Find<void (*)(BrixSimInterruptState*)>(sim,
                                                             "brixsim_GetInterruptState")(&state);
        std::exit(state.delivered[kInterruptSlot] == 1 ? 0 : 5);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
