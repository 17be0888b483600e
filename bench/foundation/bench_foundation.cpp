// Costs of the foundation: a port access through the virtual controller, the overshoot of the
// measured delay, and the last-error table with one and with eight threads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "BrixSDK_CE.h"
#include "percentile.h"

namespace {

void PortReadThroughVirtualController(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(_kor_inp(0x7004));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PortReadThroughVirtualController);

void PortWriteThroughVirtualController(benchmark::State& state) {
  for (auto _ : state) _kor_outp(0x2000, 0x5A);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PortWriteThroughVirtualController);

// _kor_delay(100): the time waited beyond 100 us, as median and 99th percentile.
void DelayOvershoot(benchmark::State& state) {
  std::vector<double> overshoot;
  for (auto _ : state) overshoot.push_back((_kor_delay(100) - 100e-6f) * 1e6);
  std::sort(overshoot.begin(), overshoot.end());
  state.counters["median_us"] = bench_Percentile(overshoot, 0.50);
  state.counters["p99_us"] = bench_Percentile(overshoot, 0.99);
}
BENCHMARK(DelayOvershoot)->Iterations(2000);

void LastErrorSetGet(benchmark::State& state) {
  for (auto _ : state) {
    kor_SetLastError(KOR_ERR_UART_READ_TIMEOUT);
    benchmark::DoNotOptimize(kor_GetLastError());
  }
  state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(LastErrorSetGet)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
