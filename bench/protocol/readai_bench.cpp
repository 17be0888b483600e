// Exchanges per second and CPU per exchange of kor_ReadAI.
//
//   readai_bench [-n N]                   SX module (slot 5) and remote module 2 of the built-in
//                                         virtual controller, one RESULT line each
//   readai_bench --dev PATH -n N          remote module 2 on a tty (the peers kit's responder:
//                                         "#023" answered ">+05.123")
//   readai_bench --dev PATH --idle W --timeout-ms T
//                                         W reads that time out after T ms
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BrixSDK_CE.h"
#include "BrixSim.h"
#include "percentile.h"

namespace {

constexpr int kWarmUp = 500;
// The sum is 4098. A module in a slot goes by its slot number alone, as kSxSlot does.
constexpr int kRemote = 4096 + 2;
constexpr int kSxSlot = 5;
constexpr int kChannel = 3;
constexpr int kChannels = 8;
constexpr int kBenchCom = 200;  // the COM number the tty is reached by
// A float like the value kor_ReadAI stores, because roundTrips compares the two with !=. 5.123 has
// no exact binary form, so a double constant would never equal the float.
constexpr float kExpected = 5.123f;

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// User plus system time of the whole process, all its threads included, so work the virtual
// controller does on a thread of this process counts as well.
double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Ends the process on failure, so callers use the handle without checking it.
KOR_HANDLE openCom(int number) {
  const std::string config = "COM" + std::to_string(number) + ",115200,N,8,1";
  const KOR_HANDLE port = uart_Open(config.c_str());
  if (port == KOR_INVALID_HANDLE) {
    std::fprintf(stderr, "cannot open %s\n", config.c_str());
    std::exit(1);
  }
  return port;
}

// Times n reads of (address, channel); every read must succeed (and give expected, if set).
void roundTrips(const char* peer, KOR_HANDLE port, int address, int channel, int n,
                const float* expected) {
  float value = 0;
  // A failed or unexpected read ends the process, so no RESULT line is printed from a partial run.
  // With expected null, any value read successfully is accepted.
  auto readOnce = [&] {
    if (kor_ReadAI(port, address, channel, kChannels, &value) != 1 ||
        (expected != nullptr && value != *expected)) {
      std::fprintf(stderr, "%s: read failed (last error 0x%X)\n", peer, kor_GetLastError());
      std::exit(1);
    }
  };
  for (int i = 0; i < kWarmUp; ++i) readOnce();
  // Sized before the clocks start, so that no allocation falls into the timed loop.
  std::vector<double> times(n);
  const double cpuStart = cpuSeconds();
  const double start = now();
  for (int i = 0; i < n; ++i) {
    const double t0 = now();
    readOnce();
    times[i] = (now() - t0) * 1e6;
  }
  // Wall time also covers the clock calls around each read, so n / wall comes out a little below
  // the rate that the mean alone would give.
  const double wall = now() - start;
  const double cpu = cpuSeconds() - cpuStart;
  std::sort(times.begin(), times.end());
  double sum = 0;
  for (double t : times) sum += t;
  // With n = 20000, a wall time of 2 s gives rps 10000, and 1 s of CPU gives 50 us per exchange.
  // The sort above makes times.back() the maximum.
  std::printf(
      "RESULT kind=rt peer=%s n=%d wall_s=%.3f rps=%.1f mean_us=%.1f p50_us=%.1f p99_us=%.1f "
      "max_us=%.1f cpu_us_per_rt=%.2f\n",
      peer, n, wall, n / wall, sum / n, bench_Percentile(times, 0.50),
      bench_Percentile(times, 0.99), times.back(), cpu / n * 1e6);
}

void idleWaits(KOR_HANDLE port, int waits, uint32_t timeoutMs) {
  uart_SetTimeOut(port, timeoutMs, 1);
  double wall = 0;
  double cpu = 0;
  for (int i = 0; i < waits; ++i) {
    float value = 0;
    const double cpuStart = cpuSeconds();
    const double start = now();
    // The reverse of the check in roundTrips: 0, no value read, is the outcome wanted here, and an
    // answer would make the wait shorter than the time-out being measured.
    if (kor_ReadAI(port, kRemote, kChannel, kChannels, &value) != 0) {
      std::fprintf(stderr, "idle: a silent peer answered\n");
      std::exit(1);
    }
    wall += now() - start;
    cpu += cpuSeconds() - cpuStart;
  }
  std::printf("RESULT kind=idle waits=%d wall_ms_per_wait=%.2f cpu_ms_per_wait=%.4f\n", waits,
              wall / waits * 1e3, cpu / waits * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
  const char* dev = nullptr;
  int n = 20000;
  int idle = 0;
  uint32_t timeoutMs = 200;
  // Options are read in pairs: an unknown one is skipped together with its value, and a last
  // option without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--dev") == 0) dev = argv[i + 1];
    if (std::strcmp(argv[i], "-n") == 0) n = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--idle") == 0) idle = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--timeout-ms") == 0) timeoutMs = std::atoi(argv[i + 1]);
  }
  // roundTrips divides by n and takes times.back(), so it needs at least one sample.
  if (n <= 0) n = 1;
  if (dev != nullptr) {
    // Must come before openCom, since the variable is what ties this COM number to the tty; the
    // final 1 replaces a value already in the environment.
    setenv(("BRIX_COM" + std::to_string(kBenchCom)).c_str(), dev, 1);
    const KOR_HANDLE port = openCom(kBenchCom);
    if (idle > 0) {
      idleWaits(port, idle, timeoutMs);
    } else {
      roundTrips("L-brix-readai", port, kRemote, kChannel, n, &kExpected);
    }
    uart_Close(port);
    return 0;
  }
  const KOR_HANDLE sx = openCom(brixsim_SxCom());
  const KOR_HANDLE remote = openCom(8);
  // No expected value for the virtual modules: only the success of each read is checked.
  roundTrips("sx-slot5", sx, kSxSlot, 1, n, nullptr);
  roundTrips("remote-2", remote, kRemote, 0, n, nullptr);
  uart_Close(sx);
  uart_Close(remote);
  return 0;
}
