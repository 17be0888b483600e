// The library's exit watch is the one both shared objects use (common/exit_watch_posix.cpp),
// bound to one of the library's exports.
#include "exit_watch.h"
#include "platform/process_exit.h"

void platform_WatchProcessExit() {
  exitwatch_Start("kor_GetLastError");
}

bool platform_ProcessExiting() {
  return exitwatch_Exiting();
}
