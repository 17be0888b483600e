/* Runs where the library's port bus reaches no hardware (no port rights, or a BRIX_PORTS value
 * the build has no backend for) and checks that no call that needs the hardware reports success:
 * each fails with its family's code, on the loading thread and on a thread started later (port
 * rights are asked per thread). Exits 0 and prints "no hardware calls: ok" when all did. */
#include <stdio.h>
#include <string.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

#include "BrixSDK_CE.h"

#define SRAM 0u
#define EEPROM 1u

/* A plain int although two threads add to it: the main thread waits for the later one to end
   before it goes on, so they never count at the same time. */
static int failures;

static void check(int ok, const char* thread, const char* what) {
  if (!ok) {
    fprintf(stderr, "no hardware calls (%s thread): %s\n", thread, what);
    ++failures;
  }
}

/* A call that reports through its result: it must return 0 and store code. */
struct FailingCall {
  const char* what;
  int32_t (*call)(void);
  /* The last error expected after the call, compared exactly: another error code fails the check
     even when the result is 0. */
  uint32_t code;
};

/* Shared by the four memory calls, as the source of the writes and the target of the reads. */
static uint8_t gBuffer[4];

static int32_t readSram(void) {
  return kor_ReadMemory(0, gBuffer, sizeof gBuffer, SRAM);
}
static int32_t writeSram(void) {
  return kor_WriteMemory(0x100, gBuffer, sizeof gBuffer, SRAM);
}
static int32_t readEeprom(void) {
  return kor_ReadMemory(0, gBuffer, sizeof gBuffer, EEPROM);
}
static int32_t writeEeprom(void) {
  return kor_WriteMemory(0, gBuffer, sizeof gBuffer, EEPROM);
}
static int32_t writeParallelOutputs(void) {
  return _kor_WriteDO(0, 8, 0x5A);
}
static int32_t writeParallelBit(void) {
  return _kor_WriteDOBit(1, 8, 3, 1);
}
/* The result is the input word itself, so 0 could also mean that all inputs are off; only the
   stored code tells the failure apart. */
static int32_t readParallelInputs(void) {
  return (int32_t)_kor_ReadDI(2, 8);
}
static int32_t writeUnifiedOutputs(void) {
  return kor_WriteDO(0, 3, 8, 0xFF);
}
static int32_t readUnifiedInputs(void) {
  uint32_t inputs = 0;
  return kor_ReadDI(0, 4, 8, &inputs);
}
/* 10 lies in the range of both watchdogs (0..63 and 1..15359), so the enables get past their range
   check and the refusal comes from the port bus: KOR_ERR_WDT_INIT, not KOR_ERR_WDT_INVALID_VALUE. */
static int32_t enableBoardWatchdog(void) {
  return kor_EnableWatchDog(0, 10);
}
static int32_t enableSuperIoWatchdog(void) {
  return kor_EnableWatchDog(1, 10);
}
static int32_t setBoardWatchdogTime(void) {
  return kor_SetWatchDogTime(0, 5);
}
/* Turns the text into a result the table can check: 0 for an empty text. The buffer starts with
   other text, so a call that leaves it untouched gives 1 and is reported. */
static int32_t readSerialNumber(void) {
  char text[17] = "unchanged";
  kor_GetSerialNumber(text);
  return text[0] != '\0';
}

/* Setting the Super I/O watchdog's time is not listed, because it needs no hardware while that
   watchdog is stopped: it stores the time and returns 1. */
static const struct FailingCall kFailingCalls[] = {
    {"kor_ReadMemory of the SRAM", readSram, KOR_ERR_SRAM_ADDRESS},
    {"kor_WriteMemory of the SRAM", writeSram, KOR_ERR_SRAM_ADDRESS},
    {"kor_ReadMemory of the EEPROM", readEeprom, KOR_ERR_UNKNOWN},
    {"kor_WriteMemory of the EEPROM", writeEeprom, KOR_ERR_UNKNOWN},
    {"_kor_WriteDO", writeParallelOutputs, KOR_ERR_MODULE_NOT_EXISTS},
    {"_kor_WriteDOBit", writeParallelBit, KOR_ERR_MODULE_NOT_EXISTS},
    {"_kor_ReadDI", readParallelInputs, KOR_ERR_MODULE_NOT_EXISTS},
    {"kor_WriteDO of a slot", writeUnifiedOutputs, KOR_ERR_MODULE_NOT_EXISTS},
    {"kor_ReadDI of a slot", readUnifiedInputs, KOR_ERR_MODULE_NOT_EXISTS},
    {"kor_EnableWatchDog of the board watchdog", enableBoardWatchdog, KOR_ERR_WDT_INIT},
    {"kor_EnableWatchDog of the Super I/O watchdog", enableSuperIoWatchdog, KOR_ERR_WDT_INIT},
    {"kor_SetWatchDogTime of the board watchdog", setBoardWatchdogTime, KOR_ERR_WDT_INIT},
    {"kor_GetSerialNumber (an empty text)", readSerialNumber, KOR_ERR_UNKNOWN},
};

static void checkCalls(const char* thread) {
  char what[128];
  for (size_t i = 0; i < sizeof kFailingCalls / sizeof kFailingCalls[0]; ++i) {
    const struct FailingCall* entry = &kFailingCalls[i];
    memset(gBuffer, 0xA5, sizeof gBuffer);
    /* Several neighbouring entries expect the same code, so without this a call that stores
       nothing would pass on the code its predecessor left. */
    kor_ClearLastError();
    const int32_t result = entry->call();
    snprintf(what, sizeof what, "%s returned %ld", entry->what, (long)result);
    check(result == 0, thread, what);
    snprintf(what, sizeof what, "%s stored 0x%05lX", entry->what,
             (unsigned long)kor_GetLastError());
    check(kor_GetLastError() == entry->code, thread, what);
  }
  check(gBuffer[0] == 0xA5, thread, "a failed read wrote the caller's buffer");
  /* Both enables have just been refused in the loop. A state of 1 here would mean that one of them
     recorded itself as running before it asked whether the port bus reaches the hardware. */
  check(kor_GetWatchDogState(0) == 0 && kor_GetWatchDogState(1) == 0, thread,
        "a watchdog reads running");
  /* An unreachable register reads 0xFF, whose count bits would give 63. The Super I/O time is not
     checked, since it is a stored value that needs no hardware. */
  check(kor_GetWatchDogTime(0) == 0, thread, "the board watchdog has a time");
  check(kor_ModuleExists(0, 0) == 0, thread, "kor_ModuleExists finds a module in slot 0");
  check(kor_GetSlotCount() == 0, thread, "kor_GetSlotCount counts slots");
  char version[16] = "unchanged";
  kor_GetBackplaneID(version);
  check(version[0] == '\0', thread, "kor_GetBackplaneID gives a version");
  /* The call before has emptied the text, so it is filled again; otherwise a kor_GetCPUVersion
     that wrote nothing would pass. */
  strcpy(version, "unchanged");
  kor_GetCPUVersion(version);
  check(version[0] == '\0', thread, "kor_GetCPUVersion gives a version");
}

#ifdef _WIN32
static DWORD WINAPI laterThread(LPVOID unused) {
  (void)unused;
  checkCalls("later");
  return 0;
}

static void runOnLaterThread(void) {
  HANDLE thread = CreateThread(NULL, 0, laterThread, NULL, 0, NULL);
  check(thread != NULL, "later", "no thread");
  if (thread == NULL) return;
  /* Waiting here keeps the shared buffer and the failure count to one thread at a time, and lets
     main report the later thread's failures too. */
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}
#else
static void* laterThread(void* unused) {
  (void)unused;
  checkCalls("later");
  return NULL;
}

static void runOnLaterThread(void) {
  pthread_t thread;
  if (pthread_create(&thread, NULL, laterThread, NULL) != 0) {
    check(0, "later", "no thread");
    return;
  }
  pthread_join(thread, NULL);
}
#endif

int main(void) {
  checkCalls("loading");
  runOnLaterThread();
  if (failures == 0) printf("no hardware calls: ok\n");
  return failures == 0 ? 0 : 1;
}
