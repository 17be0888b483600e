// The board watchdog: one register at 0xD80A (hw/watchdog_register.h), shared with the
// serial-number reader's delay units. Every access but the refresh holds the register's
// session, so a read of the serial number never overwrites or undoes a change made here.
#include <atomic>

#include "BrixSDK_CE.h"
#include "hw/port_bus.h"
#include "hw/watchdog_register.h"
#include "platform/kernel_io.h"
#include "watchdog/watchdogs.h"

namespace {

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

void writeRegister(uint32_t value) {
  _kor_outp(kPortBoardWatchdog, static_cast<int32_t>(value));
}

}  // namespace

int32_t boardwdt_Enable(uint32_t count) {
  if (!validCount(count) || !watchdog_Reachable()) return 0;
  // The platform's answer does not matter: the request only prepares its OEM layer.
  platform_KernelIoControl(kIoctlHalGetDeviceInfo, &kWatchdogOemWord, sizeof kWatchdogOemWord,
                           nullptr, 0);
  WatchdogRegisterSession session;
  gState.store(1);
  writeRegister(count | kBoardWatchdogRunning);
  return 1;
}

void boardwdt_Disable() {
  WatchdogRegisterSession session;
  writeRegister(kStop);
  gState.store(0);
}

// A single read: it needs no session, and during a serial-number read the register is stopped
// anyway until the reader writes the setting back.
void boardwdt_Refresh() {
  _kor_inp(kPortBoardWatchdog);
}

// A register the port bus cannot reach holds no count: 0, not the 63 that its 0xFF would give.
uint32_t boardwdt_Time() {
  if (!portbus_ReachesHardware()) return 0;
  WatchdogRegisterSession session;
  return static_cast<uint32_t>(_kor_inp(kPortBoardWatchdog)) & kBoardWatchdogCountBits;
}

int32_t boardwdt_State() {
  return gState.load();
}

int32_t boardwdt_SetTime(uint32_t count) {
  if (!validCount(count) || !watchdog_Reachable()) return 0;
  WatchdogRegisterSession session;
  // A stopped watchdog gets the count without the run bit, so setting it does not start it.
  writeRegister(gState.load() == 1 ? count | kBoardWatchdogRunning : count);
  return 1;
}
