// The programs of test_shared_hardware, each attached to one served virtual controller beside
// another: each says "ready=1", waits for a line on stdin, runs its sequences for the milliseconds
// it is given and prints "steps=N wrong=M", where wrong counts the sequences that another
// process's sequence broke.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BrixSDK_CE.h"
#include "BrixSim.h"

namespace {

constexpr uint32_t kSram = 0;
constexpr uint32_t kEeprom = 1;
constexpr uint32_t kSramBlock = 4096;  // two pages of the window
constexpr uint32_t kEepromBlock = 256;
constexpr int32_t kBoard = 0;
constexpr int32_t kSuperIo = 1;
constexpr uint32_t kBoardCount = 5;
constexpr uint8_t kBoardRunning = 0x80;
constexpr int kBoardChecks = 20;
constexpr uint16_t kPortInterruptEnable0 = 0x7008;
constexpr uint16_t kPortInterruptMask = 0x7022;

double nowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

struct Tally {
  long steps = 0;
  long wrong = 0;
};

// Says it is ready, waits for the word to start, then runs step until milliseconds have passed.
template <typename Step>
int run(double milliseconds, Step step) {
  std::printf("ready=1\n");
  std::fflush(stdout);
  char line[16];
  if (std::fgets(line, sizeof line, stdin) == nullptr) return 1;
  Tally tally;
  const double end = nowMs() + milliseconds;
  while (nowMs() < end) {
    if (!step(tally.steps)) ++tally.wrong;
    ++tally.steps;
  }
  std::printf("steps=%ld wrong=%ld\n", tally.steps, tally.wrong);
  return 0;
}

std::vector<uint8_t> pattern(uint32_t length, long step, uint32_t seed) {
  std::vector<uint8_t> bytes(length);
  for (uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(step * 31 + seed + i);
  return bytes;
}

// Writes a block of its own and reads it back: another process's page register or bus steps
// between this one's would put the bytes elsewhere or garble them.
bool memoryRoundTrip(uint32_t type, uint32_t address, uint32_t length, long step) {
  const std::vector<uint8_t> out = pattern(length, step, address >> 8);
  std::vector<uint8_t> in(length);
  return kor_WriteMemory(address, out.data(), length, type) == 1 &&
         kor_ReadMemory(address, in.data(), length, type) == 1 && in == out;
}

// The enable of watchdog 1 finds the chip in configuration mode with its own device selected
// only when no other session runs meanwhile.
bool superioWatchdog(long) {
  const bool enabled = kor_EnableWatchDog(kSuperIo, 60) == 1;
  kor_DisableWatchDog(kSuperIo);
  return enabled;
}

// The slot's bits in the shared enable and mask registers, as this process last left them: a
// read-modify-write of another process between this one's read and write would undo them.
bool slotBitsAre(int32_t slot, bool set) {
  const int32_t bit = 1 << slot;
  const bool enabled = (_kor_inp(kPortInterruptEnable0) & bit) != 0;
  const bool unmasked = (_kor_inp(kPortInterruptMask) & bit) != 0;
  return enabled == set && unmasked == set;
}

bool toggleSlot(int32_t slot) {
  kor_EnableSlotInterrupt(slot, 1);
  const bool on = slotBitsAre(slot, true);
  kor_EnableSlotInterrupt(slot, 0);
  return slotBitsAre(slot, false) && on;
}

// After the disable only a loan that began before it could write the running setting back.
bool boardWatchdogStaysStopped(long) {
  kor_EnableWatchDog(kBoard, kBoardCount);
  kor_DisableWatchDog(kBoard);
  bool stopped = true;
  for (int check = 0; check < kBoardChecks; ++check) {
    BrixSimWatchdogState state{};
    brixsim_GetWatchdogState(&state);
    stopped = stopped && state.boardRegister != (kBoardRunning | kBoardCount);
  }
  return stopped;
}

bool serialNumber(long) {
  char text[17] = {};
  kor_ClearLastError();
  kor_GetSerialNumber(text);
  return kor_GetLastError() == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string role = argc > 1 ? argv[1] : "";
  const double ms = argc > 2 ? std::atof(argv[2]) : 0;
  const uint32_t arg = argc > 3 ? static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 0)) : 0;
  if (role == "sram") {
    return run(ms, [&](long step) { return memoryRoundTrip(kSram, arg, kSramBlock, step); });
  }
  if (role == "eeprom") {
    return run(ms, [&](long step) { return memoryRoundTrip(kEeprom, arg, kEepromBlock, step); });
  }
  if (role == "superio-watchdog") return run(ms, superioWatchdog);
  if (role == "rotary") {
    brixsim_SetRotarySwitch(static_cast<int>(arg));
    return run(ms, [&](long) { return kor_GetRotaryID() == static_cast<int32_t>(arg); });
  }
  if (role == "slot") {
    return run(ms, [&](long) { return toggleSlot(static_cast<int32_t>(arg)); });
  }
  if (role == "board-watchdog") return run(ms, boardWatchdogStaysStopped);
  if (role == "serial-number") return run(ms, serialNumber);
  std::fprintf(stderr, "hardware_probe: unknown role\n");
  return 2;
}
