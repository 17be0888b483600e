// Costs of the memories and the serial number through the bit-level models of the virtual
// controller: whole-EEPROM read and write, SRAM block throughput and a serial-number read, each
// with the port accesses per second it took.
#include <benchmark/benchmark.h>

#include <vector>

#include "BrixSDK_CE.h"
#include "BrixSim.h"

namespace {

constexpr uint32_t kSram = 0;
constexpr uint32_t kEeprom = 1;

// Adds the port accesses made in the timed loop, as a total per iteration and as a rate.
class AccessCounter {
 public:
  AccessCounter() : start_(brixsim_AccessCount()) {}
  void Report(benchmark::State& state) const {
    const double accesses = static_cast<double>(brixsim_AccessCount() - start_);
    state.counters["accesses"] = benchmark::Counter(accesses, benchmark::Counter::kAvgIterations);
    state.counters["accesses_per_s"] = benchmark::Counter(accesses, benchmark::Counter::kIsRate);
  }

 private:
  uint64_t start_;
};

void EepromReadWhole(benchmark::State& state) {
  std::vector<uint8_t> buffer(kor_GetMemorySize(kEeprom));
  AccessCounter counter;
  for (auto _ : state) {
    if (kor_ReadMemory(0, buffer.data(), buffer.size(), kEeprom) != 1) state.SkipWithError("read");
  }
  counter.Report(state);
  state.SetBytesProcessed(state.iterations() * buffer.size());
}
BENCHMARK(EepromReadWhole)->Unit(benchmark::kMillisecond);

void EepromWriteWhole(benchmark::State& state) {
  std::vector<uint8_t> buffer(kor_GetMemorySize(kEeprom), 0x5A);
  AccessCounter counter;
  for (auto _ : state) {
    if (kor_WriteMemory(0, buffer.data(), buffer.size(), kEeprom) != 1) {
      state.SkipWithError("write");
    }
  }
  counter.Report(state);
  state.SetBytesProcessed(state.iterations() * buffer.size());
}
BENCHMARK(EepromWriteWhole)->Unit(benchmark::kMillisecond);

void SramBlock(benchmark::State& state) {
  std::vector<uint8_t> buffer(state.range(0), 0xA5);
  AccessCounter counter;
  for (auto _ : state) {
    kor_WriteMemory(0, buffer.data(), buffer.size(), kSram);
    kor_ReadMemory(0, buffer.data(), buffer.size(), kSram);
  }
  counter.Report(state);
  state.SetBytesProcessed(2 * state.iterations() * buffer.size());
}
BENCHMARK(SramBlock)->Arg(4096)->Arg(0x80000)->Unit(benchmark::kMillisecond);

void SerialNumberRead(benchmark::State& state) {
  char text[17];
  AccessCounter counter;
  for (auto _ : state) kor_GetSerialNumber(text);
  counter.Report(state);
}
BENCHMARK(SerialNumberRead)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
