// What brix sim run costs a Windows program under Wine per port access, against a bare trap of
// the same program (a stop on int3 and its continuation, nothing read, decoded or emulated, and
// Wine never told) and against the same int3 handed to Wine, whose exception handling steps over
// it; and how long a read of the whole EEPROM and 1000 serial exchanges take under the runner.
// Each is wine_loops.exe timing itself; the figures are printed.
// Usage: bench_sim_run_wine WINE WINE_LOOPS_EXE (in the Wine prefix WINEPREFIX names).
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "BrixSim.h"
#include "port_rights.h"
#include "tracer.h"
#include "wine_com_links.h"

extern char** environ;

namespace {

// The loop's output: its microseconds per round, or a negative value when it failed.
double readFigure(int from) {
  char text[64] = "";
  const ssize_t got = read(from, text, sizeof text - 1);
  close(from);
  return got > 0 ? std::atof(text) : -1.0;
}

// Starts WINE LOOPS loop with its output into a pipe; traced (and without port rights) when asked.
pid_t startLoop(const char* wine, const char* loops, const char* loop, bool traced, int* output) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipeEnds[1], STDOUT_FILENO);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    if (traced) {
      if (portrights_Withhold() != nullptr) _exit(125);
      ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    }
    execlp(wine, wine, loops, loop, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeEnds[1]);
  *output = pipeEnds[0];
  return child;
}

// Each int3 of the loop's thread stops it and is continued with the trap suppressed; every other
// signal reaches Wine as it would.
double bareTraps(const char* wine, const char* loops) {
  int output = -1;
  const pid_t child = startLoop(wine, loops, "trap", true, &output);
  int status = 0;
  while (waitpid(child, &status, 0) == child && WIFSTOPPED(status)) {
    const int number = WSTOPSIG(status);
    ptrace(PTRACE_CONT, child, nullptr,
           reinterpret_cast<void*>(static_cast<long>(number == SIGTRAP ? 0 : number)));
  }
  return readFigure(output);
}

double wineExceptions(const char* wine, const char* loops) {
  int output = -1;
  const pid_t child = startLoop(wine, loops, "exception", false, &output);
  const double figure = readFigure(output);
  waitpid(child, nullptr, 0);
  return figure;
}

bool mapped(uint16_t port) {
  return brixsim_PortMapped(port) != 0;
}

bool neverStopped() {
  return false;  // a controller of this process's own
}

// A loop of the program under the runner's tracer, served by this process's virtual controller,
// the program's COM ports leading to its lines.
double served(const char* wine, const char* loops, const char* loop) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return -1.0;
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  dup2(pipeEnds[1], STDOUT_FILENO);
  close(pipeEnds[1]);
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  std::map<int, std::string> lines;
  char path[256];
  for (int number = 1; number <= 255; ++number) {
    if (brixsim_SerialPath(number, path, sizeof path) == 1) lines.emplace(number, path);
  }
  const std::vector<std::string> program{wine, loops, loop};
  {
    const WineComLinks links(program, environment, lines);
    tracer_Run(program, environment,
               TracedPortBus{brixsim_In, brixsim_Out, mapped, neverStopped, brixsim_LockHardware,
                             brixsim_UnlockHardware});
  }
  dup2(saved, STDOUT_FILENO);
  close(saved);
  return readFigure(pipeEnds[0]);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_sim_run_wine WINE WINE_LOOPS_EXE\n");
    return 2;
  }
  const double bare = bareTraps(argv[1], argv[2]);
  const double exception = wineExceptions(argv[1], argv[2]);
  const double access = served(argv[1], argv[2], "access");
  std::printf("microseconds per round under Wine (the program's own clock)\n");
  std::printf("bare trap:                     %8.3f\n", bare);
  std::printf("int3 through Wine's handling:  %8.3f\n", exception);
  std::printf("served port access:            %8.3f  (%.2fx the bare trap)\n", access,
              bare > 0 ? access / bare : 0.0);
  std::fflush(stdout);
  const double eeprom = served(argv[1], argv[2], "eeprom");
  std::printf("whole EEPROM (16 KiB) read:    %8.0f ms\n", eeprom);
  std::fflush(stdout);
  const double serial = served(argv[1], argv[2], "serial");
  std::printf("1000 serial exchanges:         %8.0f ms\n", serial);
  return bare > 0 && exception > 0 && access > 0 && eeprom > 0 && serial > 0 ? 0 : 1;
}
