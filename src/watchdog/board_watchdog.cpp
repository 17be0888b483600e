// The board watchdog: one register at 0xD80A. Bit 7 runs it, bits 0..5 are the count; every
// read refreshes it.
#include <atomic>

#include "BrixSDK_CE.h"
#include "platform/kernel_io.h"
#include "watchdog/watchdogs.h"

namespace {

constexpr uint16_t kPortWatchdog = 0xD80A;
constexpr uint8_t kRunning = 0x80;
constexpr uint8_t kCountBits = 0x3F;
constexpr uint32_t kMaxCount = 63;
constexpr uint8_t kStop = 0;
// Input word of the OEM request the platform expects before the board watchdog starts.
constexpr uint32_t kWatchdogOemWord = 0x00010008;

std::atomic<int32_t> gState{0};

bool validCount(uint32_t count) {
  if (count <= kMaxCount) return true;
  kor_SetLastError(KOR_ERR_WDT_INVALID_VALUE);
  return false;
}

}  // namespace

int32_t boardwdt_Enable(uint32_t count) {
  if (!validCount(count)) return 0;
  // The platform's answer does not matter: the request only prepares its OEM layer.
  platform_KernelIoControl(kIoctlHalGetDeviceInfo, &kWatchdogOemWord, sizeof kWatchdogOemWord,
                           nullptr, 0);
  gState.store(1);
  _kor_outp(kPortWatchdog, static_cast<int32_t>(count | kRunning));
  return 1;
}

void boardwdt_Disable() {
  _kor_outp(kPortWatchdog, kStop);
  gState.store(0);
}

void boardwdt_Refresh() {
  _kor_inp(kPortWatchdog);
}

uint32_t boardwdt_Time() {
  return static_cast<uint32_t>(_kor_inp(kPortWatchdog)) & kCountBits;
}

int32_t boardwdt_State() {
  return gState.load();
}

int32_t boardwdt_SetTime(uint32_t count) {
  if (!validCount(count)) return 0;
  // A stopped watchdog gets the count without the run bit, so setting it does not start it.
  _kor_outp(kPortWatchdog, static_cast<int32_t>(gState.load() == 1 ? count | kRunning : count));
  return 1;
}
