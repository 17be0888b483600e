// Soak: a mixed load against the virtual controller for a given time: parallel-bus bit writes
// (counting lost bits), SX and remote modules over their serial lines, SRAM and EEPROM blocks,
// a slot interrupt raised and served, and the watchdog refreshed. Prints the operations, the
// errors by code and the resident memory at start and end.
//   soak [--seconds N]   (default 10)
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BrixSDK_CE.h"
#include "BrixSim.h"

namespace {

// The line numbers must match the COM ports opened in main, since the received records are cleared
// by these numbers.
constexpr int kSxLine = 9;
constexpr int kRemoteLine = 8;
constexpr int32_t kBitSlot = 1;  // 16 outputs
constexpr int32_t kSxDigitalSlot = 3;
constexpr int32_t kSxAnalogSlot = 5;
constexpr int32_t kInterruptSlot = 4;
constexpr int32_t kRemoteDigital = 1;
constexpr int32_t kRemoteCounter = 4;
constexpr int32_t kSuperIoWatchdog = 1;
constexpr uint32_t kWatchdogSeconds = 60;

std::atomic<bool> gStop{false};
// Atomic because the callback may run on another thread than the one that prints the count.
std::atomic<uint64_t> gCallbacks{0};

int32_t onInterrupt() {
  ++gCallbacks;
  return 1;
}

// The second field of statm is the resident size in pages: with 4096-byte pages, 1000 pages give
// 1000 * 4 = 4000 KiB. A negative result means it could not be read.
long residentKiB() {
  long pages = 0;
  long resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return -1;
  if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = -1;
  std::fclose(statm);
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// One load: its name, one operation returning success, and its tallies.
struct Load {
  Load(std::string loadName, std::function<bool()> loadOperation)
      : name(std::move(loadName)), operation(std::move(loadOperation)) {}
  std::string name;
  std::function<bool()> operation;
  // Plain counters suffice: one thread runs each load, and main reads them only after joining it.
  uint64_t operations = 0;
  std::map<uint32_t, uint64_t> errors;
};

void run(Load* load) {
  while (!gStop.load()) {
    // Clears the code an earlier operation left, so that it is not counted for this one. A load
    // that fails by its own comparison is still tallied, under whatever code is then reported.
    kor_ClearLastError();
    ++load->operations;
    if (!load->operation()) ++load->errors[kor_GetLastError()];
  }
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 10;
  // Stopping one short of the end ensures that a value follows the option; a trailing --seconds is
  // ignored. If repeated, the last one wins, and a value that is not a number counts as 0.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atoi(argv[i + 1]);
  }
  const KOR_HANDLE sx = uart_Open("COM9,115200,N,8,1");
  const KOR_HANDLE remote = uart_Open("COM8,115200,N,8,1");
  if (sx == KOR_INVALID_HANDLE || remote == KOR_INVALID_HANDLE) {
    std::fprintf(stderr, "soak: cannot open the module lines\n");
    return 1;
  }
  if (kor_RegisterSlotInterrupt(kInterruptSlot, onInterrupt) != 1 ||
      kor_EnableWatchDog(kSuperIoWatchdog, kWatchdogSeconds) != 1) {
    std::fprintf(stderr, "soak: cannot set up the interrupt or the watchdog\n");
    return 1;
  }
  kor_SetTriggerType(kInterruptSlot, 0);
  kor_EnableSlotInterrupt(kInterruptSlot, 1);

  // The bit loads hold a reference to this, so it must outlive their threads, which are joined
  // below.
  std::atomic<uint64_t> lostBits{0};
  std::vector<Load> loads;
  // Two threads each toggle their own bit of the same output slot. If one write put back an old
  // copy of the other's bit, the read-back would show it.
  for (int32_t bit = 0; bit < 2; ++bit) {
    loads.emplace_back("parallel bit " + std::to_string(bit), [bit, &lostBits] {
      // Both bit loads come from this one lambda, so a plain static would be shared between them;
      // thread_local gives each its own state.
      static thread_local int32_t state = 0;
      state ^= 1;
      const int32_t result = _kor_WriteDOBit(kBitSlot, 16, bit, state);
      // Looks at this load's bit alone, as the other may change at any moment: for bit 1, a read
      // of 2 gives (2 >> 1) & 1 = 1. A mismatch counts as a lost bit, not as a failed operation.
      if (((_kor_ReadDO(kBitSlot, 16) >> bit) & 1) != static_cast<uint32_t>(state)) {
        ++lostBits;
      }
      return result == 1;
    });
  }
  loads.emplace_back("sx modules", [sx] {
    uint32_t inputs = 0;
    float value = 0;
    // The && stops at the first call that fails, so the error code tallied is not overwritten by a
    // later call.
    return korsx_ReadDI(sx, kSxDigitalSlot, 16, &inputs) == 1 &&
           kor_ReadAI(sx, kSxAnalogSlot, 0, 8, &value) == 1;
  });
  loads.emplace_back("remote modules", [remote] {
    uint32_t inputs = 0;
    uint32_t outputs = 0;
    uint32_t count = 0;
    return tesk_ReadDIO(remote, kRemoteDigital, 8, 8, &inputs, &outputs) == 1 &&
           kor_ReadCNT(remote, 4096 + kRemoteCounter, 0, &count) == 1;
  });
  loads.emplace_back("sram", [] {
    static thread_local uint8_t round = 0;
    uint8_t block[256];
    // The fill byte changes each round, so data left from the previous round fails the comparison.
    // It wraps from 255 to 0.
    std::memset(block, ++round, sizeof block);
    uint8_t seen[256];
    return kor_WriteMemory(4096, block, sizeof block, 0) == 1 &&
           kor_ReadMemory(4096, seen, sizeof seen, 0) == 1 &&
           std::memcmp(block, seen, sizeof block) == 0;
  });
  loads.emplace_back("eeprom", [] {
    static thread_local uint8_t round = 0;
    uint8_t block[8];
    std::memset(block, ++round, sizeof block);
    uint8_t seen[8];
    return kor_WriteMemory(256, block, sizeof block, 1) == 1 &&
           kor_ReadMemory(256, seen, sizeof seen, 1) == 1 &&
           std::memcmp(block, seen, sizeof block) == 0;
  });
  loads.emplace_back("interrupt raise", [] {
    const bool raised = brixsim_RaiseInterrupt(kInterruptSlot, 0) == 1;
    // Spaces the raises out to at most 5000 a second. Raises that come before the last is
    // acknowledged can merge, so the callback count may be lower than the operations.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    return raised;
  });
  loads.emplace_back("watchdog refresh", [] {
    kor_RefreshWatchDog(kSuperIoWatchdog);
    // A refresh about every millisecond stays far inside the 60 s timeout.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return kor_GetWatchDogState(kSuperIoWatchdog) == 1;
  });

  // A short warm-up so that the start figure includes the threads and buffers of the load.
  const long residentBefore = residentKiB();
  std::vector<std::thread> threads;
  // The threads keep pointers into loads, so nothing may be added to the vector from here on:
  // growing it would move the elements.
  for (Load& load : loads) threads.emplace_back(run, &load);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long residentStart = residentKiB();
  // The virtual lines record every byte they receive for tests to inspect; the soak drops
  // those records each second so that the figures show the library's memory, not the log's.
  for (int second = 0; second < seconds; ++second) {
    // The given time starts after the warm-up, so --seconds 10 keeps the load running for about
    // 10.5 s.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    brixsim_SerialClearReceived(kSxLine);
    brixsim_SerialClearReceived(kRemoteLine);
  }
  // Taken while the threads still run, to compare like with like against the start figure.
  const long residentEnd = residentKiB();
  gStop = true;
  // The joins must come before the handles are closed and the tallies read, as a load may still be
  // in its last operation.
  for (std::thread& thread : threads) thread.join();

  kor_UnregisterSlotInterrupt(kInterruptSlot);
  kor_DisableWatchDog(kSuperIoWatchdog);
  uart_Close(sx);
  uart_Close(remote);

  uint64_t total = 0;
  uint64_t failed = 0;
  std::printf("%-18s %12s %s\n", "load", "operations", "errors by code");
  for (const Load& load : loads) {
    std::printf("%-18s %12llu", load.name.c_str(),
                static_cast<unsigned long long>(load.operations));
    for (const auto& [code, count] : load.errors) {
      std::printf(" 0x%05X:%llu", code, static_cast<unsigned long long>(count));
      failed += count;
    }
    std::printf("\n");
    total += load.operations;
  }
  std::printf("RESULT seconds=%d operations=%llu failed=%llu lost_bits=%llu callbacks=%llu\n",
              seconds, static_cast<unsigned long long>(total),
              static_cast<unsigned long long>(failed),
              static_cast<unsigned long long>(lostBits.load()),
              static_cast<unsigned long long>(gCallbacks.load()));
  std::printf("RESULT resident_kib before=%ld start=%ld end=%ld\n", residentBefore, residentStart,
              residentEnd);
  // The exit status reflects failed operations and lost bits only; memory growth and the callback
  // count are printed for the reader to judge.
  return failed == 0 && lostBits.load() == 0 ? 0 : 1;
}
