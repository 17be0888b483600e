#include "hw/watchdog_register.h"

#include "BrixSDK_CE.h"

// Reading the setting also refreshes a running watchdog, as writing it back does.
WatchdogRegisterLoan::WatchdogRegisterLoan()
    : setting_(static_cast<uint8_t>(_kor_inp(kPortBoardWatchdog) &
                                    (kBoardWatchdogRunning | kBoardWatchdogCountBits))) {}

WatchdogRegisterLoan::~WatchdogRegisterLoan() {
  _kor_outp(kPortBoardWatchdog, setting_);
}
