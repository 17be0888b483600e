/* A small control program to watch on the front panel: blinks output 0 of slot 0, echoes the
 * inputs of slot 0 to the outputs of slot 1, reads analog input 0 of the remote module at
 * address 2 on COM8, counts the interrupts of slot 4 and keeps that count in the EEPROM. It
 * prints one line per change of what it reads. Runs for the seconds given as its argument
 * (default 1; 0: until it is stopped). */
#define _POSIX_C_SOURCE 200809L
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "BrixSDK_CE.h"

enum {
  kBlinkSlot = 0,
  kEchoSlot = 1,
  kInterruptSlot = 4,
  kChannels = 8,
  kEchoOutputs = 16,
  kRemote = 4096 + 2,
  kAnalogChannels = 8,
  kEeprom = 1,
  kMarkerAddress = 0x40,
  kCountAddress = 0x44,
  kCycleUs = 10000,
  kCyclesPerBlink = 25,
  kCyclesPerSecond = 100,
};

static atomic_int served;
static volatile sig_atomic_t stopping;

static int32_t KOR_CALL onInterrupt(void) {
  atomic_fetch_add(&served, 1);
  return 1; /* acknowledge it */
}

static void onSignal(int signal) {
  (void)signal;
  stopping = 1;
}

/* Sleeps one cycle without holding a processor, unlike the library's busy-waiting delay. */
static void sleepCycle(void) {
  const struct timespec cycle = {0, kCycleUs * 1000L};
  nanosleep(&cycle, NULL);
}

static int writeEeprom(uint32_t address, const uint8_t* bytes, uint32_t count) {
  if (kor_WriteMemory(address, bytes, count, kEeprom) != 0) return 1;
  printf("eeprom write failed at 0x%04X\n", (unsigned)address);
  return 0;
}

/* Reads analog input 0 of the remote module; prints it when it changed. */
static void followAnalog(KOR_HANDLE line, float* last, int* known) {
  float value = 0.0f;
  if (line == KOR_INVALID_HANDLE || kor_ReadAI(line, kRemote, 0, kAnalogChannels, &value) == 0) {
    return;
  }
  if (*known && value == *last) return;
  *last = value;
  *known = 1;
  printf("analog COM8/2 channel 0: %.3f\n", value);
}

int main(int argc, char** argv) {
  const long seconds = argc > 1 ? strtol(argv[1], NULL, 10) : 1;
  setvbuf(stdout, NULL, _IOLBF, 0);
  signal(SIGTERM, onSignal);
  signal(SIGINT, onSignal);

  const uint8_t marker[4] = {0xB1, 0x1E, 0xC0, 0xDE};
  if (!writeEeprom(kMarkerAddress, marker, sizeof marker)) return 1;
  printf("eeprom 0x%04X: marker written\n", kMarkerAddress);
  kor_SetTriggerType(kInterruptSlot, 0);
  if (kor_RegisterSlotInterrupt(kInterruptSlot, onInterrupt) == 0) {
    printf("interrupt registration failed: 0x%X\n", (unsigned)kor_GetLastError());
    return 1;
  }
  kor_EnableSlotInterrupt(kInterruptSlot, 1);
  KOR_HANDLE line = uart_Open("COM8,115200,N,8,1");
  if (line == KOR_INVALID_HANDLE) printf("COM8 not opened: no analog readings\n");

  uint32_t lastInputs = 0xFFFFFFFFu;
  int lastServed = 0;
  float lastAnalog = 0.0f;
  int analogKnown = 0;
  printf("running\n");
  for (long cycle = 0; !stopping && (seconds == 0 || cycle < seconds * kCyclesPerSecond); ++cycle) {
    if (cycle % kCyclesPerBlink == 0) {
      _kor_WriteDOBit(kBlinkSlot, kChannels, 0, (int32_t)((cycle / kCyclesPerBlink) % 2 == 0));
    }
    const uint32_t inputs = _kor_ReadDI(kBlinkSlot, kChannels);
    if (inputs != lastInputs) {
      lastInputs = inputs;
      _kor_WriteDO(kEchoSlot, kEchoOutputs, inputs);
      printf("inputs slot %d: 0x%02X\n", kBlinkSlot, (unsigned)inputs);
    }
    const int count = atomic_load(&served);
    if (count != lastServed) {
      lastServed = count;
      const uint8_t stored = (uint8_t)count;
      writeEeprom(kCountAddress, &stored, 1);
      printf("interrupts slot %d: %d\n", kInterruptSlot, count);
    }
    followAnalog(line, &lastAnalog, &analogKnown);
    sleepCycle();
  }
  if (line != KOR_INVALID_HANDLE) uart_Close(line);
  kor_UnregisterSlotInterrupt(kInterruptSlot);
  printf("stopped after %d interrupts\n", atomic_load(&served));
  return 0;
}
