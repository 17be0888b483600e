// LoadLibrary and FreeLibrary cycles, as plug-in hosts do: each DLL is used from the loading
// thread, from a thread that ends while it is loaded and from one that outlives its unload,
// and the process's handles, TLS indexes and private memory stay flat. The program links
// neither DLL, so each FreeLibrary really unloads them.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which they need.
#include <psapi.h>
#include <winternl.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "BrixSDK_CE.h"
#include "support/loaded_library.h"

namespace {

constexpr int kCycles = 100;
constexpr int kWarmUpCycles = 10;  // the system's own caches settle within these
// The old threads runtime left 38 KiB a cycle behind; the system's heaps move a little.
constexpr SIZE_T kPrivateSlack = 256 * 1024;
constexpr ULONG kSystemHandleInformation = 16;
constexpr NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004);

// One entry of the system's handle list.
struct HandleEntry {
  ULONG ownerProcess;
  BYTE type;
  BYTE flags;
  USHORT value;
  PVOID object;
  ULONG access;
};

// The handles this process holds (the system's handle list; Wine has no handle count).
int ownHandles() {
  std::vector<unsigned char> buffer(1 << 20);
  ULONG length = 0;
  NTSTATUS status;
  while ((status = NtQuerySystemInformation(
              static_cast<SYSTEM_INFORMATION_CLASS>(kSystemHandleInformation), buffer.data(),
              static_cast<ULONG>(buffer.size()), &length)) == kInfoLengthMismatch) {
    buffer.resize(buffer.size() * 2);
  }
  if (status != 0) {
    ADD_FAILURE() << "no handle list: status " << std::hex << status;
    return -1;
  }
  const ULONG count = *reinterpret_cast<const ULONG*>(buffer.data());
  const auto* entries = reinterpret_cast<const HandleEntry*>(buffer.data() + sizeof(ULONG));
  int own = 0;
  for (ULONG index = 0; index < count; ++index) {
    own += entries[index].ownerProcess == GetCurrentProcessId();
  }
  return own;
}

// The lowest free TLS index: it rises with every index a cycle leaves allocated.
DWORD freeTlsIndex() {
  const DWORD index = TlsAlloc();
  TlsFree(index);
  return index;
}

SIZE_T privateBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return counters.PagefileUsage;
}

struct Usage {
  int handles;
  DWORD tls;
  SIZE_T privateBytes;
};

Usage usageNow() {
  return {ownHandles(), freeTlsIndex(), privateBytes()};
}

// What a program's thread does with the library: last errors, a parallel-bus read, the slot
// interrupt enable and a pass of the message loop.
void useSdk(HMODULE sdk) {
  loadedlibrary_Find<decltype(&kor_SetLastError)>(sdk, "kor_SetLastError")(KOR_ERR_UART_RESPONSE);
  EXPECT_EQ(loadedlibrary_Find<decltype(&kor_GetLastError)>(sdk, "kor_GetLastError")(),
            KOR_ERR_UART_RESPONSE);
  loadedlibrary_Find<decltype(&_kor_ReadDI)>(sdk, "_kor_ReadDI")(4, 1);
  loadedlibrary_Find<decltype(&kor_EnableSlotInterrupt)>(sdk, "kor_EnableSlotInterrupt")(4, 1);
  loadedlibrary_Find<decltype(&kor_DoEvents)>(sdk, "kor_DoEvents")();
}

// A thread that uses the library, then waits for release before it ends.
struct UsingThread {
  HMODULE sdk;
  HANDLE used = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = nullptr;

  explicit UsingThread(HMODULE library) : sdk(library) {
    thread = CreateThread(nullptr, 0, run, this, 0, nullptr);
    WaitForSingleObject(used, INFINITE);
  }
  ~UsingThread() {
    SetEvent(release);
    WaitForSingleObject(thread, INFINITE);
    for (HANDLE handle : {thread, used, release}) CloseHandle(handle);
  }
  static DWORD WINAPI run(void* raw) {
    auto* self = static_cast<UsingThread*>(raw);
    useSdk(self->sdk);
    SetEvent(self->used);
    WaitForSingleObject(self->release, INFINITE);
    return 0;
  }
};

// One cycle of the library: used by this thread, by a thread that ends before the unload, by
// one that ends after it, and with a remote module of COM8 when the line bridge is there.
void cycleSdk() {
  HMODULE const sdk = LoadLibraryW(L"BrixSDK_CE.dll");
  ASSERT_NE(sdk, nullptr);
  useSdk(sdk);
  if (std::getenv("BRIX_SIM_LINE_BRIDGE") != nullptr) loadedlibrary_ExchangeOnCom8(sdk);
  { UsingThread endsBefore(sdk); }
  UsingThread outlives(sdk);
  ASSERT_TRUE(FreeLibrary(sdk));
  ASSERT_EQ(GetModuleHandleW(L"BrixSDK_CE.dll"), nullptr);
}

// One cycle of the virtual controller alone, loaded and freed without building a controller:
// once a controller's serial lines run, their threads keep the DLL loaded until the process
// ends (so this runs before the library's cycles, whose controllers serve lines).
void cycleSim() {
  HMODULE const sim = LoadLibraryW(L"BrixSim.dll");
  ASSERT_NE(sim, nullptr);
  ASSERT_TRUE(FreeLibrary(sim));
  ASSERT_EQ(GetModuleHandleW(L"BrixSim.dll"), nullptr);
}

class UnloadCyclesWin32 : public ::testing::TestWithParam<void (*)()> {};

TEST_P(UnloadCyclesWin32, LeaveHandlesTlsAndMemoryFlat) {
  Usage warm{};
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE(cycle);
    GetParam()();
    if (::testing::Test::HasFailure()) return;
    if (cycle + 1 == kWarmUpCycles) warm = usageNow();
  }
  const Usage end = usageNow();
  EXPECT_EQ(end.handles, warm.handles);
  EXPECT_EQ(end.tls, warm.tls);
  EXPECT_LE(end.privateBytes, warm.privateBytes + kPrivateSlack)
      << (end.privateBytes - warm.privateBytes) / (kCycles - kWarmUpCycles) << " bytes a cycle";
}

INSTANTIATE_TEST_SUITE_P(Dll, UnloadCyclesWin32, ::testing::Values(cycleSim, cycleSdk),
                         [](const auto& info) { return info.index == 0 ? "Sim" : "Sdk"; });

}  // namespace
