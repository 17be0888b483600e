/* The Windows side of bench_sim_run_wine: a loop that times itself and prints microseconds per
 * round. "access": a read of a port the virtual controller maps (served by brix sim run);
 * "trap": int3, which only a tracer that suppresses the trap lets pass; "exception": int3 that
 * the program's own exception handler steps over, the way Wine delivers a fault to a program. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

enum { kRounds = 20000, kPort = 0x7000 };

static LONG CALLBACK stepOverBreakpoint(EXCEPTION_POINTERS* info) {
  if (info->ExceptionRecord->ExceptionCode != EXCEPTION_BREAKPOINT) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  info->ContextRecord->Eip = (DWORD)(ULONG_PTR)info->ExceptionRecord->ExceptionAddress + 1;
  return EXCEPTION_CONTINUE_EXECUTION;
}

int main(int argc, char** argv) {
  const char* loop = argc > 1 ? argv[1] : "";
  const int access = strcmp(loop, "access") == 0;
  if (!access && strcmp(loop, "trap") != 0 && strcmp(loop, "exception") != 0) {
    fprintf(stderr, "usage: wine_loops access|trap|exception\n");
    return 2;
  }
  if (strcmp(loop, "exception") == 0) AddVectoredExceptionHandler(1, stepOverBreakpoint);
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  unsigned char value = 0;
  for (int i = 0; i < kRounds; ++i) {
    if (access) {
      __asm__ __volatile__("inb %%dx, %%al" : "=a"(value) : "d"((unsigned short)kPort));
    } else {
      __asm__ __volatile__("int3");
    }
  }
  QueryPerformanceCounter(&end);
  printf("%.3f\n",
         (double)(end.QuadPart - start.QuadPart) * 1e6 / (double)frequency.QuadPart / kRounds);
  return access && value == 0 ? 1 : 0;
}
