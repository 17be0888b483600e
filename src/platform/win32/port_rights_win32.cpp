// Port rights on Windows: one probe at the set-up reads a harmless port under a vectored
// exception handler that skips the instruction when the OS refuses it. The answer holds for the
// whole process.
#include <windows.h>

#include <cstdio>

#include "platform/port_rights.h"

namespace {

// Written once by the set-up at load, before any access.
bool gPortRights = false;

#if defined(__i386__)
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

// Reads the port once to learn whether this process may execute port instructions.
bool portInstructionsAllowed(uint16_t port) {
  PVOID handler = AddVectoredExceptionHandler(1, skipRefusedProbe);
  if (handler == nullptr) return false;
  tProbing = true;
  tProbeFaulted = false;
  uint8_t value;
  __asm__ __volatile__("inb %%dx, %%al" : "=a"(value) : "d"(port) : "memory");
  (void)value;
  tProbing = false;
  RemoveVectoredExceptionHandler(handler);
  return !tProbeFaulted;
}

bool ask(uint16_t harmlessPort) {
  if (portInstructionsAllowed(harmlessPort)) return true;
  std::fprintf(stderr,
               "BrixSDK_CE: this system refuses port instructions; calls that need the hardware "
               "fail\n");
  return false;
}
#else
bool ask(uint16_t) {
  portrights_ReportNone();
  return false;
}
#endif

}  // namespace

void portrights_SetUp(uint16_t harmlessPort) {
  gPortRights = ask(harmlessPort);
}

bool portrights_Held() {
  return gPortRights;
}
