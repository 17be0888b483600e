#include <windows.h>

#include "process/process_exit.h"

// True while the process exits (ntdll; no SDK header declares it).
extern "C" BOOLEAN NTAPI RtlDllShutdownInProgress(void);

// The loader tells an exit from FreeLibrary itself.
void sim_WatchProcessExit() {}

SimUnload sim_Unload() {
  return RtlDllShutdownInProgress() != FALSE ? SimUnload::kExitThreadsEnded : SimUnload::kEarly;
}
