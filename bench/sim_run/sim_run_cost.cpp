// What brix sim run costs a program per port access, against a bare trap of the same kind: a
// stop of the program on an exception and its continuation, with nothing read, decoded or
// emulated. Both loops run in a child without port rights and time themselves; the figures and
// their ratio are printed. The served accesses go to this process's virtual controller.
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "BrixSim.h"
#include "port_rights.h"
#include "tracer.h"

namespace {

constexpr int kRounds = 20000;
constexpr uint16_t kPort = 0x7000;  // the backplane version: mapped, no side effect

double nowUs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// The child's loops: each prints its time per round.
int accessLoop() {
  const double start = nowUs();
  uint8_t value = 0;
  for (int i = 0; i < kRounds; ++i) {
    __asm__ __volatile__("inb %%dx, %%al" : "=a"(value) : "d"(kPort));
  }
  std::printf("%.3f\n", (nowUs() - start) / kRounds);
  return value == 0 ? 1 : 0;
}

int trapLoop() {
  const double start = nowUs();
  for (int i = 0; i < kRounds; ++i) __asm__ __volatile__("int3");
  std::printf("%.3f\n", (nowUs() - start) / kRounds);
  std::fflush(stdout);  // the child ends with _exit
  return 0;
}

// A traced child that stops kRounds times on int3, each stop continued with the trap suppressed.
void bareTraps() {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    if (portrights_Withhold() != nullptr) _exit(125);
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);
    _exit(trapLoop());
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

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--accesses") return accessLoop();
  std::printf("microseconds per round, %d rounds each (the child's own clock)\nbare trap: ",
              kRounds);
  bareTraps();
  std::printf("served port access: ");
  std::fflush(stdout);
  const int status = tracer_Run({"/proc/self/exe", "--accesses"}, {},
                                TracedPortBus{brixsim_In, brixsim_Out, mapped, neverStopped});
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
