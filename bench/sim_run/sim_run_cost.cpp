// What brix sim run costs a program per port access, against a bare trap of the same kind: a
// stop of the program on an exception and its continuation, with nothing read, decoded or
// emulated. Both loops run in a child without port rights and time themselves; each pair runs
// several times on the CPU the runner keeps its programs on, and the best time of each kind and
// their ratio are printed. The served accesses go to this process's virtual controller.
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BrixSim.h"
#include "cpu_pin.h"
#include "port_rights.h"
#include "tracer.h"

namespace {

constexpr int kRounds = 20000;
constexpr int kRuns = 5;
constexpr uint16_t kPort = 0x7000;  // the backplane version: mapped, no side effect

double nowUs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// The child's loops: each writes its time per round to the descriptor given.
void report(int out, double start) {
  const std::string text = std::to_string((nowUs() - start) / kRounds);
  (void)!write(out, text.data(), text.size());
}

int accessLoop(int out) {
  const double start = nowUs();
  uint8_t value = 0;
  for (int i = 0; i < kRounds; ++i) {
    __asm__ __volatile__("inb %%dx, %%al" : "=a"(value) : "d"(kPort));
  }
  report(out, start);
  return value == 0 ? 1 : 0;
}

int trapLoop(int out) {
  const double start = nowUs();
  for (int i = 0; i < kRounds; ++i) __asm__ __volatile__("int3");
  report(out, start);
  return 0;
}

// A traced child that stops kRounds times on int3, each stop continued with the trap suppressed.
void bareTraps(int out) {
  const pid_t child = fork();
  if (child == 0) {
    if (portrights_Withhold() != nullptr) _exit(125);
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);
    _exit(trapLoop(out));
  }
  int status = 0;
  while (waitpid(child, &status, 0) == child && WIFSTOPPED(status)) {
    ptrace(PTRACE_CONT, child, nullptr, nullptr);
  }
}

bool mapped(uint16_t port) {
  return brixsim_PortMapped(port) != 0;
}

bool neverStopped() {
  return false;  // a controller of this process's own
}

void servedAccesses(int out) {
  tracer_Run({"/proc/self/exe", "--accesses", std::to_string(out)}, {},
             TracedPortBus{brixsim_In, brixsim_Out, mapped, neverStopped, brixsim_LockHardware,
                           brixsim_UnlockHardware});
}

// Runs one loop and reads back the time it took per round.
double timed(void (*run)(int out)) {
  int times[2];
  if (pipe(times) != 0) return 0;
  run(times[1]);
  close(times[1]);
  char text[64] = "";
  const ssize_t got = read(times[0], text, sizeof text - 1);
  close(times[0]);
  return got > 0 ? std::atof(text) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--accesses") return accessLoop(std::atoi(argv[2]));
  cpupin_ToCurrent();
  double bare = 1e9;
  double served = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    bare = std::min(bare, timed(bareTraps));
    served = std::min(served, timed(servedAccesses));
  }
  if (bare <= 0 || served <= 0) {
    std::fprintf(stderr, "bench_sim_run: a loop did not report its time\n");
    return 1;
  }
  std::printf("microseconds per round, best of %d runs of %d rounds (the child's own clock)\n",
              kRuns, kRounds);
  std::printf("bare trap: %.3f\nserved port access: %.3f\nratio: %.2f\n", bare, served,
              served / bare);
  return 0;
}
