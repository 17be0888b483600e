// Whether the process is exiting, as seen from a library's unload.
#pragma once

// True while the system unloads the libraries of an exiting process after it has ended every
// other thread wherever it was (Windows); such an unload must not wait for locks those threads
// may hold. False where threads still run at exit (POSIX) and when a library is unloaded early.
bool sim_ProcessExiting();
