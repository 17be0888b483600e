// brix uart term: a serial terminal as picocom is one. Keys go to the line as they are typed
// (the terminal in raw mode), bytes from the line are shown as they arrive, unasked ones too;
// Ctrl-A Ctrl-X ends it (Ctrl-A Ctrl-A sends a Ctrl-A). When stdin is no terminal, its bytes
// are sent and the terminal ends once the line has been quiet for the receive time-out after
// the end of stdin.
#pragma once

#include <cstdint>

#include "BrixSDK_CE.h"

struct TerminalOptions {
  bool hex = false;        // show received bytes as hex pairs
  uint32_t quietMs = 200;  // after the end of a piped stdin: silence that ends the terminal
};

// Runs until the exit keys, the end of piped input or SIGTERM/SIGHUP; throws CommandFailure when
// the line fails.
void terminal_Run(KOR_HANDLE port, const TerminalOptions& options);
