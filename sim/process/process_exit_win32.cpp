#include <windows.h>

#include "process/process_exit.h"

// True while the process exits (ntdll; no SDK header declares it).
extern "C" BOOLEAN NTAPI RtlDllShutdownInProgress(void);

bool sim_ProcessExiting() {
  return RtlDllShutdownInProgress() != FALSE;
}
