// Real port instructions, for the controller itself. On Linux the process needs I/O privilege
// (iopl, root); on desktop Windows user code may not execute them at all (the controller's OS
// allows them). The privilege is asked for when the backend is selected at load: on Linux it
// belongs to the thread that asks and the threads it creates later, so the loading thread asks
// then, and a thread that already ran at load asks at its own first access. Without it accesses
// are dropped (reads give 0xFF) after one message per process on stderr, so a wrong choice never
// crashes the program, and the backend says so (reachesHardware): calls that need the hardware
// fail rather than report work that never reached it. Every process that reaches the hardware takes
// the same named system locks for its sequences (platform/system_lock.h).
#include <atomic>
#include <cstdio>

#include "hw/backplane_ports.h"
#include "hw/port_bus.h"
#include "platform/system_lock.h"

#if defined(__linux__) && (defined(__x86_64__) || defined(__i386__))
#include <sys/io.h>
#define BRIX_HAVE_PORT_IO 1
#elif defined(_WIN32) && defined(__i386__)
#include <windows.h>
#define BRIX_HAVE_PORT_IO 1
#define BRIX_PROBE_PORT_IO 1

namespace {

inline uint8_t inb(uint16_t port) {
  uint8_t value;
  __asm__ __volatile__("inb %w1, %b0" : "=a"(value) : "Nd"(port));
  return value;
}

inline void outb(uint8_t value, uint16_t port) {
  __asm__ __volatile__("outb %b0, %w1" : : "a"(value), "Nd"(port));
}

// Set on the thread that probes; the fault handler only touches that thread's probe.
thread_local bool tProbing = false;
thread_local bool tProbeFaulted = false;

constexpr unsigned char kOpcodeInByteFromDx = 0xEC;  // "in al, dx", one byte long

// Skips the probe's "in al, dx" when the OS refuses it, and records the refusal.
LONG CALLBACK skipRefusedProbe(EXCEPTION_POINTERS* info) {
  const DWORD code = info->ExceptionRecord->ExceptionCode;
  const auto* instruction =
      static_cast<const unsigned char*>(info->ExceptionRecord->ExceptionAddress);
  if (!tProbing || (code != EXCEPTION_PRIV_INSTRUCTION && code != EXCEPTION_ACCESS_VIOLATION) ||
      *instruction != kOpcodeInByteFromDx) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  tProbeFaulted = true;
  info->ContextRecord->Eip += 1;
  return EXCEPTION_CONTINUE_EXECUTION;
}

// Reads the backplane version register (read-only, no side effect) once to learn whether this
// process may execute port instructions.
bool portInstructionsAllowed() {
  PVOID handler = AddVectoredExceptionHandler(1, skipRefusedProbe);
  if (handler == nullptr) return false;
  tProbing = true;
  tProbeFaulted = false;
  uint16_t port = kPortBackplaneVersion;
  uint8_t value;
  __asm__ __volatile__("inb %%dx, %%al" : "=a"(value) : "d"(port) : "memory");
  (void)value;
  tProbing = false;
  RemoveVectoredExceptionHandler(handler);
  return !tProbeFaulted;
}

}  // namespace
#endif

namespace {

bool acquirePortRights() {
#if defined(BRIX_PROBE_PORT_IO)
  if (portInstructionsAllowed()) return true;
  std::fprintf(stderr,
               "BrixSDK_CE: this system refuses port instructions; calls that need the hardware "
               "fail\n");
#elif defined(BRIX_HAVE_PORT_IO)
  if (iopl(3) == 0) return true;
  // Each thread asks; only the first one refused says so.
  static std::atomic<bool> refusalReported{false};
  if (!refusalReported.exchange(true)) {
    std::perror("BrixSDK_CE: no I/O port rights, calls that need the hardware fail (iopl)");
  }
#else
  std::fprintf(stderr,
               "BrixSDK_CE: this build has no port instructions; calls that need the hardware "
               "fail\n");
#endif
  return false;
}

#if defined(BRIX_PROBE_PORT_IO)
// The answer holds for the whole process: written once by the selection at load, before any
// access.
bool gPortRights = false;

bool havePortRights() {
  return gPortRights;
}

void setUpPortRights() {
  gPortRights = acquirePortRights();
}
#elif defined(BRIX_HAVE_PORT_IO)
// iopl() grants rights to the calling thread and the threads it creates later only, so each
// thread asks at its first access. One byte that starts non-zero: it fits the padding of the
// library's thread-local block, which the address sanitizer handles only at its present size
// when the library is loaded with dlopen().
enum class PortRights : int8_t { kRefused, kGranted, kNotAsked };
thread_local PortRights tPortRights = PortRights::kNotAsked;

bool havePortRights() {
  if (tPortRights == PortRights::kNotAsked) {
    tPortRights = acquirePortRights() ? PortRights::kGranted : PortRights::kRefused;
  }
  return tPortRights == PortRights::kGranted;
}

void setUpPortRights() {
  (void)havePortRights();
}
#else
// Nothing to ask for: the selection only says so.
void setUpPortRights() {
  (void)acquirePortRights();
}
#endif

uint8_t x86In(uint16_t port) {
#ifdef BRIX_HAVE_PORT_IO
  if (havePortRights()) return inb(port);
#endif
  (void)port;
  return 0xFF;
}

void x86Out(uint16_t port, uint8_t value) {
#ifdef BRIX_HAVE_PORT_IO
  if (havePortRights()) outb(value, port);
#endif
  (void)port;
  (void)value;
}

// Without port rights the accesses never reach the hardware, so their sequences need no lock,
// and a program without rights leaves no lock file that a program with them could not take.
bool portRightsHere() {
#ifdef BRIX_HAVE_PORT_IO
  return havePortRights();
#else
  return false;
#endif
}

// One per SharedHardware, in its order.
SystemLock gSystemLocks[kSharedHardwareCount] = {
    SystemLock(kSharedHardwareLockNames[0]), SystemLock(kSharedHardwareLockNames[1]),
    SystemLock(kSharedHardwareLockNames[2]), SystemLock(kSharedHardwareLockNames[3]),
    SystemLock(kSharedHardwareLockNames[4]),
};

void lockSystemWide(SharedHardware hardware) {
  if (portRightsHere()) gSystemLocks[static_cast<int>(hardware)].Enter();
}

void unlockSystemWide(SharedHardware hardware) {
  gSystemLocks[static_cast<int>(hardware)].Leave();
}

void closeSystemLocks() {
  for (SystemLock& lock : gSystemLocks) lock.Close();
}

const PortBackend kX86Backend{"x86",
                              x86In,
                              x86Out,
                              setUpPortRights,
                              closeSystemLocks,
                              lockSystemWide,
                              unlockSystemWide,
                              portRightsHere};

}  // namespace

const PortBackend& portbus_X86Backend() {
  return kX86Backend;
}
