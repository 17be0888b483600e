// Real port instructions, for the controller itself. On Linux the process needs I/O privilege
// (iopl, root); on desktop Windows user code may not execute them at all (the controller's OS
// allows them). The privilege is asked for when the backend is selected at load: on Linux it
// belongs to the thread that asks and the threads it creates later, so the loading thread asks.
// Without it accesses are dropped (reads give 0xFF) after one message on stderr, so a wrong
// choice never crashes the program.
#include <cstdio>

#include "hw/backplane_ports.h"
#include "hw/port_bus.h"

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
  std::fprintf(stderr, "BrixSDK_CE: this system refuses port instructions; accesses are ignored\n");
#elif defined(BRIX_HAVE_PORT_IO)
  if (iopl(3) == 0) return true;
  std::perror("BrixSDK_CE: no I/O port rights (iopl); port accesses are ignored");
#else
  std::fprintf(stderr, "BrixSDK_CE: this build has no port instructions; accesses are ignored\n");
#endif
  return false;
}

// Written once by the selection at load, before any access.
bool gPortRights = false;

void setUpPortRights() {
  gPortRights = acquirePortRights();
}

uint8_t x86In(uint16_t port) {
#ifdef BRIX_HAVE_PORT_IO
  if (gPortRights) return inb(port);
#endif
  (void)port;
  return 0xFF;
}

void x86Out(uint16_t port, uint8_t value) {
#ifdef BRIX_HAVE_PORT_IO
  if (gPortRights) outb(value, port);
#endif
  (void)port;
  (void)value;
}

const PortBackend kX86Backend{"x86", x86In, x86Out, setUpPortRights, nullptr};

}  // namespace

const PortBackend& portbus_X86Backend() {
  return kX86Backend;
}
