// The virtual controller's exit watch is the one both shared objects use
// (common/exit_watch_posix.cpp), bound to one of the controller's exports.
#include "exit_watch.h"
#include "process/process_exit.h"

void sim_WatchProcessExit() {
  exitwatch_Start("brixsim_In");
}

SimUnload sim_Unload() {
  return exitwatch_Exiting() ? SimUnload::kExitThreadsRunning : SimUnload::kEarly;
}
