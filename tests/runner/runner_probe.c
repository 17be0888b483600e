/* A controller program for brix sim run: built against the controller library, it is never run
 * but under the runner (its port instructions would otherwise reach the host's ports), on Linux
 * or, built for Windows, under Wine. Each command prints what it read, one "name value" line at
 * a time, for the test to compare.
 *   ident           the identification byte of each slot
 *   forms           the same ports through every form of in and out the processor has
 *   outputs VALUE   writes VALUE to the 16 outputs of slot 1
 *   memory          writes and reads back SRAM and EEPROM, and reads a block of the EEPROM
 *   threads         ident from four threads at once
 *   children        ident from a child process, which exits with status 7
 *   serial          asks remote module 1 on COM8 its name
 *   rights          what the program's own request for port rights gets (Linux)
 *   eeprom-rounds N  writes and reads back 32 bytes of the EEPROM at 1000, N times, and counts
 *                   the rounds that came back whole
 *   sram-eeprom N   reads the SRAM in one thread and the EEPROM in another, N times (Linux)
 *   wild            an access to a port no device answers
 *   string          ins, a string port instruction (Linux)
 *   crash           a write through a null pointer
 * On Windows an exception that nothing handles prints "exception CODE" and exits with status 3. */
#define _GNU_SOURCE
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <pthread.h>
#include <sys/io.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "BrixSDK_CE.h"

#ifdef _WIN32
/* The instructions that Linux's sys/io.h wraps. */
static uint8_t inb(uint16_t port) {
  uint8_t value;
  __asm__ __volatile__("inb %%dx, %%al" : "=a"(value) : "d"(port));
  return value;
}
static uint16_t inw(uint16_t port) {
  uint16_t value;
  __asm__ __volatile__("inw %%dx, %%ax" : "=a"(value) : "d"(port));
  return value;
}
static void outb(uint8_t value, uint16_t port) {
  __asm__ __volatile__("outb %%al, %%dx" : : "a"(value), "d"(port));
}
static void outw(uint16_t value, uint16_t port) {
  __asm__ __volatile__("outw %%ax, %%dx" : : "a"(value), "d"(port));
}
static void outl(uint32_t value, uint16_t port) {
  __asm__ __volatile__("outl %%eax, %%dx" : : "a"(value), "d"(port));
}
#endif

static int identText(char* text, size_t room) {
  size_t used = 0;
  for (int slot = 0; slot < 8; ++slot) {
    used += (size_t)snprintf(text + used, room - used, " %02X", (unsigned)_kor_slot_inp(slot, 0));
  }
  return (int)used;
}

static int ident(void) {
  char text[64];
  identText(text, sizeof text);
  printf("ident%s\n", text);
  return 0;
}

static uint8_t inImmediate8(void) {
  uint8_t value;
  __asm__ __volatile__("inb $0x2F, %%al" : "=a"(value));
  return value;
}

static uint16_t inImmediate16(void) {
  uint16_t value;
  __asm__ __volatile__("inw $0x2E, %%ax" : "=a"(value));
  return value;
}

static uint32_t inDx32(uint16_t port) {
  uint32_t value = 0xDEADBEEF;
  __asm__ __volatile__("inl %%dx, %%eax" : "+a"(value) : "d"(port));
  return value;
}

/* Reads and writes through every form: the SRAM window keeps what is written. */
static int forms(void) {
  const uint16_t window = 0x7800;
  outb(0, 0x700F); /* SRAM page 0 */
  outl(0x11223344u, window);
  outw(0x5566, window + 4);
  __asm__ __volatile__("outb %%al, %%dx" : : "a"((uint8_t)0x77), "d"((uint16_t)(window + 6)));
  printf("bytes");
  for (int i = 0; i < 7; ++i) printf(" %02X", inb(window + i));
  printf("\nword %04X dword %08X\n", inw(window + 4), inDx32(window));
  /* rep and a segment override change nothing for in. */
  uint8_t viaRep, viaSegment;
  __asm__ __volatile__(".byte 0xF3\n\tinb %%dx, %%al" : "=a"(viaRep) : "d"(window));
  __asm__ __volatile__(".byte 0x2E\n\tinb %%dx, %%al" : "=a"(viaSegment) : "d"(window));
  printf("prefixed %02X %02X\n", viaRep, viaSegment);
  /* The immediate forms reach the Super I/O ports, the only mapped ones below 0x100. */
  __asm__ __volatile__("outb %%al, $0x2E" : : "a"((uint8_t)0x20));
  const uint8_t viaImmediate = inImmediate8();
  __asm__ __volatile__("outb %%al, $0x2E" : : "a"((uint8_t)0x20));
  const uint8_t viaDx = inb(0x2F);
  printf("immediate %s\n", viaImmediate == viaDx ? "same" : "different");
  uint16_t both = inImmediate16();
  printf("immediate16 %s\n", (both >> 8) == inb(0x2F) ? "ok" : "wrong");
  return 0;
}

static int outputs(const char* value) {
  const uint32_t bits = (uint32_t)strtoul(value, NULL, 0);
  printf("write %d\n", (int)_kor_WriteDO(1, 16, bits));
  return 0;
}

static int memory(void) {
  static const uint8_t pattern[] = {0xA5, 0x5A, 0x00, 0xFF, 0x12};
  uint8_t back[sizeof pattern];
  for (uint32_t type = 0; type < 2; ++type) {
    memset(back, 0, sizeof back);
    const int wrote = (int)kor_WriteMemory(100, pattern, sizeof pattern, type);
    const int read = (int)kor_ReadMemory(100, back, sizeof back, type);
    printf("memory %u %d %d %s\n", type, wrote, read,
           memcmp(back, pattern, sizeof pattern) == 0 ? "same" : "different");
  }
  /* A whole page's worth across a page boundary (the whole EEPROM takes a minute under the
   * runner: that is the benchmark's). */
  uint8_t block[300];
  printf("eeprom %u %d\n", kor_GetMemorySize(1),
         (int)kor_ReadMemory(16000, block, sizeof block, 1));
  return 0;
}

static char gMainIdent[64];
static void* threadIdent(void* ok) {
  char text[64];
  for (int round = 0; round < 20; ++round) {
    identText(text, sizeof text);
    if (strcmp(text, gMainIdent) != 0) *(int*)ok = 0;
  }
  return NULL;
}

#ifdef _WIN32
static DWORD WINAPI threadStart(void* ok) {
  threadIdent(ok);
  return 0;
}
#endif

static int threads(void) {
  identText(gMainIdent, sizeof gMainIdent);
  int ok[4] = {1, 1, 1, 1};
#ifdef _WIN32
  HANDLE started[4];
  for (int i = 0; i < 4; ++i) started[i] = CreateThread(NULL, 0, threadStart, &ok[i], 0, NULL);
  WaitForMultipleObjects(4, started, TRUE, INFINITE);
  for (int i = 0; i < 4; ++i) CloseHandle(started[i]);
#else
  pthread_t started[4];
  for (int i = 0; i < 4; ++i) pthread_create(&started[i], NULL, threadIdent, &ok[i]);
  for (int i = 0; i < 4; ++i) pthread_join(started[i], NULL);
#endif
  printf("threads %s\n", ok[0] && ok[1] && ok[2] && ok[3] ? "same" : "different");
  return 0;
}

static int childIdent(void) {
  printf("child ");
  ident();
  fflush(stdout);
  return 7;
}

static int children(void) {
  fflush(stdout);
#ifdef _WIN32
  char self[MAX_PATH];
  GetModuleFileNameA(NULL, self, sizeof self);
  const int status = (int)_spawnl(_P_WAIT, self, self, "child", NULL);
#else
  const pid_t child = fork();
  if (child == 0) _exit(childIdent());
  int status = 0;
  waitpid(child, &status, 0);
  status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  printf("child status %d\n", status);
  return ident();
}

static int serial(void) {
  const KOR_HANDLE line = uart_Open("COM8,115200,N,8,1");
  char reply[128] = "";
  const int answered = line != KOR_INVALID_HANDLE && uart_SendCmd(line, "$01M", reply) == 1;
  printf("serial %s\n", answered ? reply : "no answer");
  if (line != KOR_INVALID_HANDLE) uart_Close(line);
  return 0;
}

static int eepromRounds(int rounds) {
  int whole = 0;
  for (int round = 0; round < rounds; ++round) {
    uint8_t block[32];
    uint8_t back[sizeof block];
    for (size_t i = 0; i < sizeof block; ++i) block[i] = (uint8_t)(round * 37 + i);
    memset(back, 0, sizeof back);
    if (kor_WriteMemory(1000, block, sizeof block, 1) == 1 &&
        kor_ReadMemory(1000, back, sizeof back, 1) == 1 && memcmp(back, block, sizeof block) == 0) {
      ++whole;
    }
  }
  printf("eeprom-rounds %d/%d\n", whole, rounds);
  return 0;
}

#ifndef _WIN32
static int gMemoryRounds;

static void* readMemoryRounds(void* type) {
  for (int round = 0; round < gMemoryRounds; ++round) {
    uint8_t block[16];
    kor_ReadMemory(100, block, sizeof block, (int)(intptr_t)type);
  }
  return NULL;
}

/* One thread reads the SRAM, another the EEPROM, N times each: each holds one lock at a time. */
static int sramEeprom(int rounds) {
  gMemoryRounds = rounds;
  pthread_t sram, eeprom;
  pthread_create(&sram, NULL, readMemoryRounds, (void*)(intptr_t)0);
  pthread_create(&eeprom, NULL, readMemoryRounds, (void*)(intptr_t)1);
  pthread_join(sram, NULL);
  pthread_join(eeprom, NULL);
  printf("sram-eeprom %d\n", rounds);
  return 0;
}
#endif

#ifdef _WIN32
static LONG WINAPI reportException(EXCEPTION_POINTERS* info) {
  printf("exception %08lX\n", (unsigned long)info->ExceptionRecord->ExceptionCode);
  fflush(stdout);
  ExitProcess(3);
}
#else
static int rights(void) {
  printf("iopl %d ioperm %d\n", iopl(3), ioperm(0x80, 1, 1));
  return 0;
}
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  setvbuf(stdout, NULL, _IONBF, 0); /* the C runtime has no line buffering */
  SetUnhandledExceptionFilter(reportException);
#else
  setvbuf(stdout, NULL, _IOLBF, 0);
#endif
  const char* command = argc > 1 ? argv[1] : "";
  if (strcmp(command, "ident") == 0) return ident();
  if (strcmp(command, "forms") == 0) return forms();
  if (strcmp(command, "outputs") == 0 && argc > 2) return outputs(argv[2]);
  if (strcmp(command, "memory") == 0) return memory();
  if (strcmp(command, "threads") == 0) return threads();
  if (strcmp(command, "children") == 0) return children();
  if (strcmp(command, "child") == 0) return childIdent();
  if (strcmp(command, "serial") == 0) return serial();
#ifndef _WIN32
  if (strcmp(command, "rights") == 0) return rights();
#endif
  if (strcmp(command, "eeprom-rounds") == 0 && argc > 2) return eepromRounds(atoi(argv[2]));
  if (strcmp(command, "wild") == 0) {
    printf("wild %d\n", (int)_kor_inp(0x9000));
    return 0;
  }
#ifndef _WIN32
  if (strcmp(command, "sram-eeprom") == 0 && argc > 2) return sramEeprom(atoi(argv[2]));
  if (strcmp(command, "string") == 0) {
    uint8_t byte = 0;
    void* into = &byte;
    __asm__ __volatile__("insb" : "+D"(into) : "d"((uint16_t)0x7800) : "memory");
    printf("string %02X\n", byte);
    return 0;
  }
#endif
  if (strcmp(command, "crash") == 0) {
    *(volatile int*)NULL = 1;
    return 0;
  }
  fprintf(stderr, "runner probe: unknown command '%s'\n", command);
  return 2;
}
