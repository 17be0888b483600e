// Tells the library's unload at process exit apart from an early unload (dlclose). A process
// that exits may still have threads running in the library, so its unload must not destroy
// what they use; an early unload releases everything the load made.
#pragma once

// Starts watching; call once from the library's load.
void platform_WatchProcessExit();
// In the library's unload: true when the process is exiting.
bool platform_ProcessExiting();
