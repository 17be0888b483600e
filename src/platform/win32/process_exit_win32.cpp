// On Windows the DLL's entry point reads from the loader whether the process exits. These two
// serve programs that link the library's objects statically (src/uart/library_load.cpp): a
// program is unloaded only when it exits.
#include "platform/process_exit.h"

void platform_WatchProcessExit() {}

bool platform_ProcessExiting() {
  return true;
}
