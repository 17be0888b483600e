// A program whose main returns while a slot callback is still at work, for the exit test. The
// callback either unregisters its own slot first ("unregistered") or leaves it registered
// ("registered"). It writes both memories and then returns ("returns", slowly enough that main
// has long returned when the last block goes in) or never returns ("hangs", main returning once
// everything is written). Either way the process must exit cleanly and everything the callback
// wrote must reach the memory files of the controller description.
//   exit_during_callback unregistered|registered returns|hangs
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
std::atomic<bool> gHangs{false};
std::atomic<bool> gStarted{false};
std::atomic<bool> gWritten{false};

int32_t KOR_CALL writeBothMemories() {
  if (gUnregisterFirst.load()) kor_UnregisterSlotInterrupt(kSlot);
  gStarted = true;
  uint8_t block[kExitBlock];
  for (uint32_t index = 0; index < kExitSramBlocks; ++index) {
    std::memset(block, exitPattern(index), sizeof block);
    kor_WriteMemory(index * kExitBlock, block, kExitBlock, kExitSram);
    if (!gHangs.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (uint32_t index = 0; index < kExitEepromBlocks; ++index) {
    std::memset(block, exitPattern(index), sizeof block);
    kor_WriteMemory(index * kExitBlock, block, kExitBlock, kExitEeprom);
  }
  gWritten = true;
  while (gHangs.load()) std::this_thread::sleep_for(std::chrono::hours(1));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  gUnregisterFirst = std::strcmp(argv[1], "unregistered") == 0;
  gHangs = std::strcmp(argv[2], "hangs") == 0;
  const std::atomic<bool>& until = gHangs.load() ? gWritten : gStarted;
  kor_SetTriggerType(kSlot, 0);
  if (kor_RegisterSlotInterrupt(kSlot, writeBothMemories) != 1) return 3;
  kor_EnableSlotInterrupt(kSlot, 1);
  if (brixsim_RaiseInterrupt(kSlot, 0) != 1) return 4;
  while (!until.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 0;
}
