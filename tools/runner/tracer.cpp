#include "tracer.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ptrace.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "cpu_pin.h"
#include "lock_bridge.h"
#include "port_instruction.h"
#include "port_rights.h"
#include "program_path.h"

namespace {

constexpr int kChildFailed = 125;

pid_t gProgram = -1;
volatile sig_atomic_t gEndAsked = 0;
volatile sig_atomic_t gHandedOn = 0;  // a signal went on to the program, or reached it
int gWake = -1;  // an eventfd: a tracee changed state, a lock was taken, or the end was asked for

void wakeTracer() {
  const uint64_t one = 1;
  (void)!write(gWake, &one, sizeof one);
}

// A signal sent to the runner (kill, a service manager) goes on to the program, and the runner
// ends when the program does. One from the terminal (Ctrl-C) reached the program's process group
// already: the program gets it once. Once the program has ended, such a signal ends the runner's
// wait for the processes the program left; they end with the runner (PTRACE_O_EXITKILL).
void handOnToProgram(int number, siginfo_t* info, void*) {
  if (gProgram <= 0) {
    gEndAsked = 1;
    wakeTracer();
  } else {
    if (info->si_code != SI_KERNEL) kill(gProgram, number);
    gHandedOn = 1;
    wakeTracer();
  }
}

void handOnEndSignals() {
  struct sigaction action {};
  action.sa_sigaction = handOnToProgram;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  for (int number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaction(number, &action, nullptr);
}

// Every stop and end of a tracee sends SIGCHLD to the tracer: it wakes the tracer's wait.
void wakeOnChildren() {
  struct sigaction action {};
  action.sa_handler = [](int) { wakeTracer(); };
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGCHLD, &action, nullptr);
}

// Sleeps until wakeTracer, and clears its wake-up.
void waitForWake() {
  pollfd wake{gWake, POLLIN, 0};
  poll(&wake, 1, -1);
}

void clearWake() {
  uint64_t count = 0;
  (void)!read(gWake, &count, sizeof count);
}

// In the child between fork and exec: writes only, no allocation (another thread of brix may
// have held the allocator's lock at the fork).
void childFails(const char* what, const char* detail = nullptr) {
  const char prefix[] = "brix sim run: ";
  (void)!write(STDERR_FILENO, prefix, sizeof(prefix) - 1);
  (void)!write(STDERR_FILENO, what, std::strlen(what));
  if (detail != nullptr) {
    (void)!write(STDERR_FILENO, ": ", 2);
    (void)!write(STDERR_FILENO, detail, std::strlen(detail));
  }
  (void)!write(STDERR_FILENO, "\n", 1);
  _exit(kChildFailed);
}

// The child: waits until it is traced, withholds port rights, runs the program.
[[noreturn]] void runChild(int ready, char* const* argv, char* const* envp) {
  char byte = 0;
  if (read(ready, &byte, 1) != 1) _exit(kChildFailed);
  close(ready);
  if (const char* failed = portrights_Withhold()) childFails(failed);
  execve(argv[0], argv, envp);
  childFails(argv[0], strerrordesc_np(errno));
  _exit(kChildFailed);
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

pid_t startTraced(std::vector<std::string> arguments, std::vector<std::string> environment) {
  arguments[0] = programpath_Find(arguments[0], environment);
  const std::vector<char*> argv = pointersTo(arguments);
  const std::vector<char*> envp = pointersTo(environment);
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
  const pid_t child = fork();
  if (child == 0) {
    close(ready[1]);
    runChild(ready[0], argv.data(), envp.data());
  }
  close(ready[0]);
  if (child < 0) {
    close(ready[1]);
    throw std::runtime_error("cannot start the program");
  }
  const long options = PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK | PTRACE_O_TRACECLONE |
                       PTRACE_O_TRACEEXEC | PTRACE_O_TRACESECCOMP | PTRACE_O_TRACESYSGOOD |
                       PTRACE_O_EXITKILL;
  const bool traced = ptrace(PTRACE_SEIZE, child, nullptr, options) == 0;
  const int error = errno;
  if (traced) (void)!write(ready[1], "", 1);
  close(ready[1]);
  if (!traced) {
    waitpid(child, nullptr, 0);
    throw std::runtime_error(std::string("cannot trace the program: ") + std::strerror(error));
  }
  return child;
}

// Up to 16 bytes of the program at address (fewer at the end of its mapped memory), in one call:
// the part on the next page is a second piece, so that an unmapped next page costs only it.
size_t readCode(pid_t pid, uint64_t address, uint8_t* code) {
  constexpr uint64_t kPage = 4096;
  constexpr size_t kWanted = 16;
  const size_t first = std::min<uint64_t>(kWanted, kPage - address % kPage);
  iovec local{code, kWanted};
  iovec remote[2] = {{reinterpret_cast<void*>(address), first},
                     {reinterpret_cast<void*>(address + first), kWanted - first}};
  const ssize_t got = process_vm_readv(pid, &local, 1, remote, first < kWanted ? 2 : 1, 0);
  return got > 0 ? static_cast<size_t>(got) : 0;
}

void refuse(pid_t pid, const PortInstruction& instruction, uint16_t port, uint64_t address,
            const char* why) {
  const char* name = instruction.isString ? (instruction.isIn ? "ins" : "outs")
                                          : (instruction.isIn ? "in" : "out");
  std::fprintf(stderr,
               "brix sim run: process %d executed %s at port 0x%04X (code address 0x%llx), "
               "%s: it gets SIGSEGV\n",
               static_cast<int>(pid), name, port, static_cast<unsigned long long>(address), why);
}

// Serves the fault that stopped pid when it is a port instruction; false for a real fault.
bool serve(pid_t pid, const TracedPortBus& bus) {
  siginfo_t info{};
  if (ptrace(PTRACE_GETSIGINFO, pid, nullptr, &info) != 0 || info.si_code != SI_KERNEL) {
    return false;
  }
  user_regs_struct regs{};
  if (ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0) return false;
  if (regs.cs != kUserCode64 && regs.cs != kUserCode32) return false;
  uint8_t code[16];
  const size_t size = readCode(pid, regs.rip, code);
  const auto instruction = portinstruction_Decode(code, size, regs.cs == kUserCode64);
  if (!instruction) return false;
  const uint16_t port = instruction->portInDx ? static_cast<uint16_t>(regs.rdx) : instruction->port;
  if (instruction->isString) {
    refuse(pid, *instruction, port, regs.rip, "a string instruction the runner does not serve");
    return false;
  }
  for (int i = 0; i < instruction->width; ++i) {
    const uint16_t each = static_cast<uint16_t>(port + i);
    if (!bus.mapped(each)) {
      refuse(pid, *instruction, each, regs.rip,
             bus.stopped() ? "but the virtual controller has stopped"
                           : "outside the virtual controller's port map");
      return false;
    }
  }
  const uint64_t widthMask =
      instruction->width == 4 ? 0xFFFFFFFFull : (1ull << (8 * instruction->width)) - 1;
  if (instruction->isIn) {
    uint64_t value = 0;
    for (int i = 0; i < instruction->width; ++i) {
      value |= static_cast<uint64_t>(bus.in(static_cast<uint16_t>(port + i))) << (8 * i);
    }
    // A doubleword result fills the register (the upper half is cleared, as the processor does).
    regs.rax = instruction->width == 4 ? value : (regs.rax & ~widthMask) | value;
  } else {
    for (int i = 0; i < instruction->width; ++i) {
      bus.out(static_cast<uint16_t>(port + i), static_cast<uint8_t>(regs.rax >> (8 * i)));
    }
  }
  regs.rip += instruction->length;
  return ptrace(PTRACE_SETREGS, pid, nullptr, &regs) == 0;
}

bool isStopSignal(int number) {
  return number == SIGSTOP || number == SIGTSTP || number == SIGTTIN || number == SIGTTOU;
}

// Lets a stopped tracee go on, with a signal to deliver or 0; to its system call's return while
// it asks for a lock.
void restart(pid_t pid, int deliver, const LockBridge& locks) {
  ptrace(locks.Asking(pid) ? PTRACE_SYSCALL : PTRACE_CONT, pid, nullptr,
         reinterpret_cast<void*>(static_cast<long>(deliver)));
}

// Lets a stopped tracee go on, with the signal it stopped for when that is to be delivered.
void resume(pid_t pid, int status, const TracedPortBus& bus, LockBridge& locks) {
  const int number = WSTOPSIG(status);
  const int event = status >> 16;
  if (event == PTRACE_EVENT_STOP) {
    // A group stop stays a stop until the process is continued; the first stop of a new tracee
    // or of an interrupt just goes on.
    if (isStopSignal(number)) {
      ptrace(PTRACE_LISTEN, pid, nullptr, nullptr);
    } else {
      restart(pid, 0, locks);
    }
    return;
  }
  int deliver = number;
  if (event == PTRACE_EVENT_SECCOMP) {
    if (!locks.OnCall(pid)) return;  // it goes on once the controller's lock is taken
    deliver = 0;
  } else if (event == PTRACE_EVENT_EXEC) {
    deliver = 0;
    locks.Ended(pid);  // the program executed closes the lock files
  } else if (event != 0) {
    deliver = 0;  // fork, clone: nothing to deliver
  } else if (number == (SIGTRAP | 0x80)) {
    deliver = 0;  // the return of a lock's system call
    locks.OnReturn(pid);
  } else if (number == SIGSEGV && serve(pid, bus)) {
    deliver = 0;
  }
  restart(pid, deliver, locks);
}

// Ends the system call at whose start the thread waits (the call not made) with EINTR, as a
// signal ends a waiting flock, and lets it go on to take the signal.
void interruptCall(pid_t thread) {
  user_regs_struct regs{};
  if (ptrace(PTRACE_GETREGS, thread, nullptr, &regs) == 0) {
    regs.orig_rax = static_cast<unsigned long long>(-1);  // no call
    regs.rax = static_cast<unsigned long long>(-EINTR);
    ptrace(PTRACE_SETREGS, thread, nullptr, &regs);
  }
  ptrace(PTRACE_CONT, thread, nullptr, nullptr);
}

// Handles what happened to one tracee (waitpid's pid and status); the program's status when it
// was the program that ended.
void handle(pid_t pid, int status, const TracedPortBus& bus, LockBridge& locks,
            int& programStatus) {
  if (WIFEXITED(status) || WIFSIGNALED(status)) {
    locks.Ended(pid);
    if (pid == gProgram) {
      programStatus = status;
      gProgram = -1;
    }
  } else if (WIFSTOPPED(status)) {
    resume(pid, status, bus, locks);
  }
}

}  // namespace

int tracer_Run(const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment, const TracedPortBus& bus) {
  if (arguments.empty()) throw std::runtime_error("no program to run");
  gWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (gWake < 0) throw std::runtime_error("cannot make an eventfd");
  wakeOnChildren();
  cpupin_ToCurrent();
  gProgram = startTraced(arguments, environment);
  handOnEndSignals();
  LockBridge locks(bus, gWake);
  int programStatus = 0;
  // The wake-up is cleared before the events are taken: one that comes after still wakes.
  for (;;) {
    clearWake();
    int status = 0;
    pid_t pid;
    while ((pid = waitpid(-1, &status, __WALL | WNOHANG)) > 0 || (pid < 0 && errno == EINTR)) {
      if (pid > 0) handle(pid, status, bus, locks, programStatus);
    }
    if (pid < 0 || gEndAsked != 0) break;  // ECHILD: the whole tree has ended; or the end asked
    if (gHandedOn != 0) {
      gHandedOn = 0;
      for (const pid_t thread : locks.GiveUpWaiting()) interruptCall(thread);
    }
    for (const pid_t thread : locks.Granted()) restart(thread, 0, locks);
    waitForWake();
  }
  return programStatus;
}
