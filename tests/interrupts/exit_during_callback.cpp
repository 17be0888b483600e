// A program whose main returns while a slot callback is still writing both memories, for the
// exit test. The callback either unregisters its own slot first ("unregistered") or leaves it
// registered ("registered"); either way the process must exit cleanly and everything the
// callback wrote must reach the memory files of the controller description.
//   exit_during_callback unregistered|registered
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "BrixSDK_CE.h"
#include "BrixSim.h"
#include "exit_pattern.h"

namespace {

constexpr int32_t kSlot = 3;
std::atomic<bool> gUnregisterFirst{false};
std::atomic<bool> gStarted{false};

int32_t KOR_CALL writeBothMemories() {
  if (gUnregisterFirst.load()) kor_UnregisterSlotInterrupt(kSlot);
  gStarted = true;
  uint8_t block[kExitBlock];
  for (uint32_t index = 0; index < kExitSramBlocks; ++index) {
    std::memset(block, exitPattern(index), sizeof block);
    kor_WriteMemory(index * kExitBlock, block, kExitBlock, kExitSram);
    // Slow enough that main has long returned when the last block goes in.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (uint32_t index = 0; index < kExitEepromBlocks; ++index) {
    std::memset(block, exitPattern(index), sizeof block);
    kor_WriteMemory(index * kExitBlock, block, kExitBlock, kExitEeprom);
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  gUnregisterFirst = std::strcmp(argv[1], "unregistered") == 0;
  kor_SetTriggerType(kSlot, 0);
  if (kor_RegisterSlotInterrupt(kSlot, writeBothMemories) != 1) return 3;
  kor_EnableSlotInterrupt(kSlot, 1);
  if (brixsim_RaiseInterrupt(kSlot, 0) != 1) return 4;
  while (!gStarted.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 0;
}
