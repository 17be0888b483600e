// The Super I/O chip's watchdog: configured in logical device 7, refreshed by reading the base
// address of logical device 9, which enable learns. Every configuration sequence holds the
// Super I/O session lock.
#include <atomic>

#include "BrixSDK_CE.h"
#include "hw/superio.h"
#include "watchdog/watchdogs.h"

namespace {

constexpr uint16_t kExpectedChipId = 0x8712;
constexpr uint8_t kRefreshDevice = 9;
constexpr uint8_t kActivate = 0x01;
constexpr uint8_t kSuperIoRegWatchdogControl = 0x71;
constexpr uint8_t kSuperIoRegWatchdogConfig = 0x72;
constexpr uint8_t kSuperIoRegWatchdogTimeout = 0x73;
constexpr uint8_t kControlEnable = 0x10;
constexpr uint8_t kConfigSeconds = 0xD0;
constexpr uint8_t kConfigMinutes = 0x50;
constexpr uint32_t kMaxSecondsCount = 255;
constexpr uint32_t kSecondsPerMinute = 60;
// The longest time the 8-bit count holds: 255 whole minutes and the seconds that round down.
constexpr uint32_t kMaxTime = 255 * kSecondsPerMinute + kSecondsPerMinute - 1;
constexpr uint32_t kInitialTime = 60;
constexpr uint16_t kNoPort = 0;

std::atomic<int32_t> gState{0};
std::atomic<uint32_t> gTime{kInitialTime};
std::atomic<uint16_t> gRefreshPort{kNoPort};

bool fail(uint32_t code) {
  kor_SetLastError(code);
  return false;
}

// Seconds up to 255 are counted in seconds, longer times in whole minutes. The chip counts as
// soon as the count register holds a time, whatever its control register says.
void writeTime(uint32_t seconds) {
  if (seconds <= kMaxSecondsCount) {
    superio_Write(kSuperIoRegWatchdogConfig, kConfigSeconds);
    superio_Write(kSuperIoRegWatchdogTimeout, static_cast<uint8_t>(seconds));
  } else {
    superio_Write(kSuperIoRegWatchdogConfig, kConfigMinutes);
    superio_Write(kSuperIoRegWatchdogTimeout, static_cast<uint8_t>(seconds / kSecondsPerMinute));
  }
}

// Learns the refresh port from logical device 9; call in configuration mode.
bool findRefreshPort() {
  if (superio_ReadChipId() != kExpectedChipId) return fail(KOR_ERR_WDT_NOT_EXISTS);
  superio_Select(kRefreshDevice);
  superio_Write(kSuperIoRegActivate, kActivate);
  if ((superio_Read(kSuperIoRegActivate) & kActivate) == 0) return fail(KOR_ERR_WDT_NOT_EXISTS);
  const uint16_t port = superio_ReadWord(kSuperIoRegBaseHigh);
  gRefreshPort.store(port);
  return port != kNoPort || fail(KOR_ERR_WDT_INIT);
}

// 0 would stop the chip's count while the watchdog stays enabled; longer times do not fit.
bool validTime(uint32_t seconds) {
  return (seconds != 0 && seconds <= kMaxTime) || fail(KOR_ERR_WDT_INVALID_VALUE);
}

}  // namespace

int32_t siowdt_Enable(uint32_t seconds) {
  if (!validTime(seconds) || !watchdog_Reachable()) return 0;
  {
    SuperIoSession session;
    // Inside the session, so that the time reported is the one the chip counts.
    gTime.store(seconds);
    superio_Enter();
    // A failure here leaves the chip in configuration mode; the next sequence enters anew.
    if (!findRefreshPort()) return 0;
    gState.store(1);
    superio_Select(kSuperIoDeviceGpioWatchdog);
    superio_Write(kSuperIoRegWatchdogControl, kControlEnable);
    writeTime(seconds);
    superio_Exit();
  }
  siowdt_Refresh();
  return 1;
}

void siowdt_Disable() {
  {
    SuperIoSession session;
    superio_Enter();
    superio_Select(kSuperIoDeviceGpioWatchdog);
    superio_Write(kSuperIoRegWatchdogConfig, 0);
    superio_Write(kSuperIoRegWatchdogControl, 0);
    superio_Write(kSuperIoRegWatchdogTimeout, 0);
    superio_Exit();
    // Inside the session, so that a set time never sees a stopped chip as running.
    gState.store(0);
  }
}

void siowdt_Refresh() {
  // Until an enable has learnt the port there is nothing to read (port 0 is not the chip's).
  const uint16_t port = gRefreshPort.load();
  if (port != kNoPort) _kor_inp(port);
}

uint32_t siowdt_Time() {
  return gTime.load();
}

int32_t siowdt_State() {
  return gState.load();
}

int32_t siowdt_SetTime(uint32_t seconds) {
  if (!validTime(seconds)) return 0;
  // A stopped watchdog only keeps the time: writing it to the chip would start the count.
  bool running = false;
  {
    SuperIoSession session;
    gTime.store(seconds);  // with the chip's count, as in enable
    running = gState.load() == 1;
    if (running) {
      superio_Enter();
      superio_Select(kSuperIoDeviceGpioWatchdog);
      writeTime(seconds);
      superio_Exit();
    }
  }
  if (running) siowdt_Refresh();
  return 1;
}
