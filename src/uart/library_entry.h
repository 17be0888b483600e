// The library's process attach and detach, run by the loader entry of each platform: attach
// creates the memory locks and the empty port table; detach releases what the library made.
// Detach runs only at an early unload (dlclose, FreeLibrary), never at process exit, when other
// threads may still use it all.
#pragma once

void library_ProcessAttach();
void library_ProcessDetach();
