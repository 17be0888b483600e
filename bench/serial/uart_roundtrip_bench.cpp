// uart_SendCmd round trips and timed-out receives over a pseudo-terminal, printed as RESULT
// lines that the peer-comparison kit reads.
//
//   uart_roundtrip_bench [--dev PATH] [-n N] [--idle K] [--timeout-ms MS] [--read-timeout-ms MS]
//
// With --dev the port is the tty at PATH (through BRIX_COM<n>), answered by another process;
// without it, a line of the virtual controller answers in this process, so the CPU figure then
// includes the peer's thread.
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

constexpr int kBenchCom = 99;
constexpr int kWarmUp = 500;
// Neither text has its carriage return: scriptVirtualLine adds it for the bytes on the line, while
// exchange passes and compares the bare text.
constexpr const char* kRequest = "#023";
constexpr const char* kExpected = ">+05.123";
// The two modes given to uart_SetTimeOut: idleWaits uses this one, main the next for
// --read-timeout-ms.
constexpr uint32_t kReceiveTimeoutOnly = 1;
constexpr uint32_t kPortReadTimeout = 2;

struct Arguments {
  std::string dev;
  long n = 20000;
  long idle = 0;
  uint32_t timeoutMs = 200;
  uint32_t readTimeoutMs = 0;  // 0: the port's time-outs as opened
};

double nowUs() {
  return std::chrono::duration<double, std::micro>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Sums user and system time of all threads, in microseconds: 1 s and 500 us of user time with 200
// us of system time give 1000700.
double cpuUs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec * 1e6 + usage.ru_utime.tv_usec + usage.ru_stime.tv_sec * 1e6 +
         usage.ru_stime.tv_usec;
}

// Takes the arguments as key and value pairs. Unknown keys are skipped with their value, a
// trailing key without one is ignored, and the last of a repeated key wins.
Arguments parse(int argc, char** argv) {
  Arguments args;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--dev") args.dev = argv[i + 1];
    if (key == "-n") args.n = std::atol(argv[i + 1]);
    if (key == "--idle") args.idle = std::atol(argv[i + 1]);
    if (key == "--timeout-ms") args.timeoutMs = static_cast<uint32_t>(std::atol(argv[i + 1]));
    if (key == "--read-timeout-ms") {
      args.readTimeoutMs = static_cast<uint32_t>(std::atol(argv[i + 1]));
    }
  }
  return args;
}

// A virtual line whose peer answers the request at once (or never, for the idle test).
void scriptVirtualLine(bool answer) {
  // Created even for a silent peer, so that there is a line to open; only the rule below makes it
  // answer.
  brixsim_SerialCreate(kBenchCom);
  const std::string request = std::string(kRequest) + "\r";
  const std::string reply = std::string(kExpected) + "\r";
  if (!answer) return;
  // The lengths include the carriage return: 5 bytes of request, 9 of reply.
  const BrixSimSerialRule rule{
      request.data(), request.size(), reply.data(), reply.size(), 0, 0, 1, 0, 0};
  brixsim_SerialAddRule(kBenchCom, &rule);
}

KOR_HANDLE openPort(const Arguments& args) {
  if (!args.dev.empty()) {
    // Set before uart_Open below, which finds the tty for this COM number through the variable.
    setenv(("BRIX_COM" + std::to_string(kBenchCom)).c_str(), args.dev.c_str(), 1);
  } else {
    scriptVirtualLine(args.idle == 0);
  }
  const std::string config = "COM" + std::to_string(kBenchCom) + ",115200,N,8,1";
  return uart_Open(config.c_str());
}

bool exchange(KOR_HANDLE port) {
  char reply[64];
  // The order matters: reply is uninitialized until uart_SendCmd succeeds, so it is compared only
  // after a result of 1.
  return uart_SendCmd(port, kRequest, reply) == 1 && std::strcmp(reply, kExpected) == 0;
}

// Returns 1 on a failed exchange instead of ending the process, so that main still closes the
// port. The warm-up exchanges are checked like the timed ones but leave no samples.
int roundTrips(KOR_HANDLE port, long n) {
  for (int i = 0; i < kWarmUp; ++i) {
    if (!exchange(port)) {
      std::fprintf(stderr, "warm-up round trip %d failed (error 0x%X)\n", i, kor_GetLastError());
      return 1;
    }
  }
  std::vector<double> times(static_cast<size_t>(n));
  const double cpu0 = cpuUs();
  const double wall0 = nowUs();
  for (long i = 0; i < n; ++i) {
    const double t0 = nowUs();
    if (!exchange(port)) {
      std::fprintf(stderr, "round trip %ld failed (error 0x%X)\n", i, kor_GetLastError());
      return 1;
    }
    times[static_cast<size_t>(i)] = nowUs() - t0;
  }
  // Read in the reverse order of the start values, so the CPU interval encloses the wall interval.
  const double wallUs = nowUs() - wall0;
  const double cpu = cpuUs() - cpu0;
  double sum = 0;
  for (double t : times) sum += t;
  std::sort(times.begin(), times.end());
  // Times are kept in microseconds: with n = 20000, a wallUs of 2000000 prints as 2.000 s and
  // 10000.0 exchanges per second.
  std::printf(
      "RESULT kind=rt n=%ld wall_s=%.3f rps=%.1f mean_us=%.1f p50_us=%.1f p99_us=%.1f "
      "max_us=%.1f cpu_us_per_rt=%.2f\n",
      n, wallUs / 1e6, n / (wallUs / 1e6), sum / n, bench_Percentile(times, 0.50),
      bench_Percentile(times, 0.99), times.back(), cpu / n);
  return 0;
}

int idleWaits(KOR_HANDLE port, long waits, uint32_t timeoutMs) {
  // Applies to every wait below, so it is set once, outside the measured spans.
  uart_SetTimeOut(port, timeoutMs, kReceiveTimeoutOnly);
  double cpuTotal = 0;
  double wallTotal = 0;
  for (long i = 0; i < waits; ++i) {
    const double cpu0 = cpuUs();
    const double wall0 = nowUs();
    char reply[64];
    // Here 0 is the wanted result: the receive gave up without a reply. Anything else stops the
    // run, because an answered request would not measure a full wait.
    if (uart_SendCmd(port, kRequest, reply) != 0) {
      std::fprintf(stderr, "the silent peer answered\n");
      return 1;
    }
    wallTotal += nowUs() - wall0;
    cpuTotal += cpuUs() - cpu0;
  }
  // Microseconds to milliseconds per wait: 100 waits adding up to 20200000 us print as 202.00.
  std::printf("RESULT kind=idle waits=%ld wall_ms_per_wait=%.2f cpu_ms_per_wait=%.4f\n", waits,
              wallTotal / waits / 1000.0, cpuTotal / waits / 1000.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const Arguments args = parse(argc, argv);
  const KOR_HANDLE port = openPort(args);
  if (port == KOR_INVALID_HANDLE) {
    std::fprintf(stderr, "cannot open the port (error 0x%X)\n", kor_GetLastError());
    return 1;
  }
  // Done before either measurement; 0 skips the call and leaves the port as uart_Open set it up.
  if (args.readTimeoutMs != 0) uart_SetTimeOut(port, args.readTimeoutMs, kPortReadTimeout);
  // Both branches return a status rather than exiting, so the close below runs after a failure
  // too.
  const int status =
      args.idle > 0 ? idleWaits(port, args.idle, args.timeoutMs) : roundTrips(port, args.n);
  uart_Close(port);
  return status;
}
