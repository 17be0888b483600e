// Tells a shared object's unload at process exit from an early unload (dlclose). A process that
// exits may still have threads running in the object, so its unload must not destroy what they
// use; an early unload releases everything the load made.
#pragma once

// Starts watching; call once from the object's load. ownExport is a name the object exports.
void exitwatch_Start(const char* ownExport);
// In the object's unload: true when the process is exiting.
bool exitwatch_Exiting();
