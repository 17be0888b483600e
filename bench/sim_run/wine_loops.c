/* The Windows side of bench_sim_run_wine, a program of the controller DLL: a loop that times
 * itself and prints microseconds per round. "access": a read of a port the virtual controller
 * maps (served by brix sim run); "trap": int3, which only a tracer that suppresses the trap lets
 * pass; "exception": int3 that the program's own exception handler steps over, the way Wine
 * delivers a fault to a program. And whole runs, in milliseconds: "eeprom" reads the whole
 * EEPROM, "serial" makes 1000 exchanges with remote module 1 on COM8. Only these load the DLL
 * (whose check for port instructions the loops would otherwise meet at their start). */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "BrixSDK_CE.h"

enum { kRounds = 20000, kPort = 0x7000, kExchanges = 1000 };

static double milliseconds(void) {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return (double)now.QuadPart * 1e3 / (double)frequency.QuadPart;
}

/* The library's function name, from BrixSDK_CE.dll loaded at the first call. */
#define LIBRARY_FUNCTION(name) ((__typeof__(&name))libraryFunction(#name))

static void (*libraryFunction(const char* name))(void) {
  static HMODULE library;
  if (library == NULL) library = LoadLibraryA("BrixSDK_CE.dll");
  FARPROC function = library == NULL ? NULL : GetProcAddress(library, name);
  if (function == NULL) {
    fprintf(stderr, "wine_loops: BrixSDK_CE.dll has no %s\n", name);
    ExitProcess(1);
  }
  return (void (*)(void))function;
}

static int wholeEeprom(void) {
  static uint8_t image[16384];
  const double start = milliseconds();
  const int read = (int)LIBRARY_FUNCTION(kor_ReadMemory)(0, image, sizeof image, 1);
  printf("%.0f\n", milliseconds() - start);
  return read == 1 ? 0 : 1;
}

static int exchanges(void) {
  const KOR_HANDLE line = LIBRARY_FUNCTION(uart_Open)("COM8,115200,N,8,1");
  if (line == KOR_INVALID_HANDLE) return 1;
  char reply[128];
  int answered = 0;
  const double start = milliseconds();
  for (int i = 0; i < kExchanges; ++i) {
    answered += LIBRARY_FUNCTION(uart_SendCmd)(line, "$01M", reply) == 1;
  }
  printf("%.0f\n", milliseconds() - start);
  LIBRARY_FUNCTION(uart_Close)(line);
  return answered == kExchanges ? 0 : 1;
}

static LONG CALLBACK stepOverBreakpoint(EXCEPTION_POINTERS* info) {
  if (info->ExceptionRecord->ExceptionCode != EXCEPTION_BREAKPOINT) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  info->ContextRecord->Eip = (DWORD)(ULONG_PTR)info->ExceptionRecord->ExceptionAddress + 1;
  return EXCEPTION_CONTINUE_EXECUTION;
}

int main(int argc, char** argv) {
  const char* loop = argc > 1 ? argv[1] : "";
  if (strcmp(loop, "eeprom") == 0) return wholeEeprom();
  if (strcmp(loop, "serial") == 0) return exchanges();
  const int access = strcmp(loop, "access") == 0;
  if (!access && strcmp(loop, "trap") != 0 && strcmp(loop, "exception") != 0) {
    fprintf(stderr, "usage: wine_loops access|trap|exception|eeprom|serial\n");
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
