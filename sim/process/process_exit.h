// How the virtual controller's library is being unloaded.
#pragma once

enum class SimUnload {
  // Unloaded before the process ends (dlclose, FreeLibrary): nothing else runs in it any more.
  kEarly,
  // The process exits while its other threads still run, perhaps inside the controller (POSIX).
  kExitThreadsRunning,
  // The process exits after the system ended every other thread wherever it was, perhaps holding
  // a lock (Windows): nothing may wait for a lock.
  kExitThreadsEnded,
};

// Starts watching for the process exit; call once from the library's load.
void sim_WatchProcessExit();
// Called from the library's unload.
SimUnload sim_Unload();
