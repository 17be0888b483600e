// One process with its own virtual controller, for the isolation test: writes its pattern to
// both memories, serves its own count of slot interrupts and does an exchange on the remote
// line, then reports what it saw: the line's pseudo-terminal, whether its memories still hold
// its pattern, and the interrupts its callback served.
//   isolation_probe PATTERN INTERRUPTS
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "BrixSDK_CE.h"
#include "BrixSim.h"

namespace {

constexpr int32_t kSlot = 4;
constexpr int kRemoteCom = 8;
constexpr uint32_t kBlock = 64;
std::atomic<int> gServed{0};

int32_t serve() {
  ++gServed;
  return 1;
}

uint32_t cleared() {
  BrixSimInterruptState state;
  brixsim_GetInterruptState(&state);
  return state.cleared[kSlot];
}

bool holds(uint32_t type, uint8_t pattern) {
  uint8_t seen[kBlock];
  if (kor_ReadMemory(0, seen, kBlock, type) != 1) return false;
  for (uint8_t byte : seen) {
    if (byte != pattern) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const auto pattern = static_cast<uint8_t>(std::strtoul(argv[1], nullptr, 0));
  const int interrupts = std::atoi(argv[2]);
  uint8_t block[kBlock];
  std::memset(block, pattern, sizeof block);
  kor_WriteMemory(0, block, kBlock, 0);
  kor_WriteMemory(0, block, kBlock, 1);

  kor_SetTriggerType(kSlot, 0);
  kor_RegisterSlotInterrupt(kSlot, serve);
  kor_EnableSlotInterrupt(kSlot, 1);
  // Each interrupt is raised only after the previous one was acknowledged (its clear write
  // seen), so none merges with the one being served.
  for (int i = 0; i < interrupts; ++i) {
    brixsim_RaiseInterrupt(kSlot, 0);
    for (int wait = 0; wait < 2000 && cleared() <= static_cast<uint32_t>(i); ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Give the other process time to do the same before looking at the memories again.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  char pty[256] = "";
  brixsim_SerialPath(kRemoteCom, pty, sizeof pty);
  const KOR_HANDLE port = uart_Open("COM8,115200,N,8,1");
  uint32_t inputs = 0;
  const int exchanged = tesk_ReadDI(port, 1, 8, &inputs);
  uart_Close(port);
  kor_UnregisterSlotInterrupt(kSlot);
  std::printf("pty=%s sram=%d eeprom=%d served=%d exchanged=%d\n", pty, holds(0, pattern) ? 1 : 0,
              holds(1, pattern) ? 1 : 0, gServed.load(), exchanged);
  return 0;
}
