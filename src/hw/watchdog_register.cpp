#include "hw/watchdog_register.h"

#include "BrixSDK_CE.h"
#include "platform/kernel.h"
#include "platform/lasting.h"

namespace {

// Never destroyed: a slot's callback may still use a watchdog while the process exits.
PlatformLock& registerLock() {
  static Lasting<PlatformLock> lock;
  return *lock;
}

}  // namespace

WatchdogRegisterSession::WatchdogRegisterSession() {
  registerLock().Enter();
}

WatchdogRegisterSession::~WatchdogRegisterSession() {
  registerLock().Leave();
}

// Reading the setting also refreshes a running watchdog, as writing it back does.
WatchdogRegisterLoan::WatchdogRegisterLoan()
    : setting_(static_cast<uint8_t>(_kor_inp(kPortBoardWatchdog) &
                                    (kBoardWatchdogRunning | kBoardWatchdogCountBits))) {}

WatchdogRegisterLoan::~WatchdogRegisterLoan() {
  _kor_outp(kPortBoardWatchdog, setting_);
}
