// Digital I/O of parallel-bus modules through the slot window, with the output shadow that
// stands in for output registers that cannot be read back.
#include <array>
#include <atomic>

#include "BrixSDK_CE.h"
#include "hw/slot_address.h"
#include "modules/presence.h"
#include "platform/kernel.h"
#include "platform/lasting.h"

namespace {

constexpr int32_t kFirstInputOffset = 1;
constexpr int32_t kHighestBit = 31;

// The library-wide output lock guards every output write together with its shadow update.
// The shadow is atomic so that output reads, which take no lock, never race a write. The lock is
// never destroyed: a slot's callback may still write outputs while the process exits.
Lasting<PlatformLock> gOutputLockStorage;
PlatformLock& gOutputLock = *gOutputLockStorage;
std::array<std::atomic<uint32_t>, kSlotCount> gOutputShadow{};

// Output bytes a module with count outputs takes: 1 for 4..8, 2 for 16, 4 for 32, else 0.
int outputBytesFor(int32_t count) {
  if (count >= 4 && count <= 8) return 1;
  if (count == 16) return 2;
  if (count == 32) return 4;
  return 0;
}

// Input bytes and the width mask a module with count inputs is read with.
struct InputLayout {
  int bytes;
  uint32_t mask;
};

InputLayout inputLayoutFor(int32_t count) {
  if (count <= 4) return {1, 0xFu};
  if (count <= 8) return {1, 0xFFu};
  if (count <= 16) return {2, 0xFFFFu};
  return {4, 0xFFFFFFFFu};
}

// Writes the output bytes least significant first and keeps the value; the caller holds the
// output lock and has checked slot and count.
void writeOutputsLocked(int32_t slot, int bytes, uint32_t value) {
  for (int offset = 0; offset < bytes; ++offset) {
    _kor_slot_outp(slot, offset, static_cast<int32_t>((value >> (8 * offset)) & 0xFF));
  }
  gOutputShadow[slot] = value;
}

}  // namespace

// Slot numbers whose low byte is above 7 name no window and have no shadow entry: writes are
// refused (0) and reads give 0, without any port access. Slots the port bus cannot reach are
// refused the same way, with KOR_ERR_MODULE_NOT_EXISTS.
int32_t _kor_WriteDO(int32_t slot, int32_t count, uint32_t value) {
  const int bytes = outputBytesFor(count);
  if (bytes == 0 || !slot_HasWindow(slot) || !presence_SlotsReachable()) return 0;
  PlatformLockGuard guard(gOutputLock);
  writeOutputsLocked(slot & 0xFF, bytes, value);
  return 1;
}

uint32_t _kor_ReadDO(int32_t slot, int32_t /*count*/) {
  if (!slot_HasWindow(slot)) return 0;
  return gOutputShadow[slot & 0xFF].load();
}

// A bit number outside 0..31 has no output to change: refused (0), nothing written.
int32_t _kor_WriteDOBit(int32_t slot, int32_t count, int32_t bit, int32_t state) {
  const int bytes = outputBytesFor(count);
  if (bytes == 0 || !slot_HasWindow(slot) || bit < 0 || bit > kHighestBit ||
      !presence_SlotsReachable()) {
    return 0;
  }
  const int32_t s = slot & 0xFF;
  const uint32_t mask = 1u << bit;
  PlatformLockGuard guard(gOutputLock);
  const uint32_t current = gOutputShadow[s];
  writeOutputsLocked(s, bytes, state != 0 ? current | mask : current & ~mask);
  return 1;
}

uint32_t _kor_ReadDI(int32_t slot, int32_t count) {
  if (count < 0 || !slot_HasWindow(slot) || !presence_SlotsReachable()) return 0;
  const InputLayout layout = inputLayoutFor(count);
  uint32_t raw = 0;
  for (int offset = layout.bytes - 1; offset >= 0; --offset) {
    raw |= static_cast<uint32_t>(_kor_slot_inp(slot, kFirstInputOffset + offset)) << (8 * offset);
  }
  return ~raw & layout.mask;
}
