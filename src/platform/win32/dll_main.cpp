// The DLL's entry point. The loader calls it after static construction on process attach and
// before static destruction on process detach; thread attach and detach do nothing. A detach
// because the process exits releases nothing: the system has already ended the other threads
// wherever they were, perhaps holding a lock of the port table or the heap, and reclaims the
// memory and handles itself.
#include <windows.h>

#include "uart/library_entry.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      library_ProcessAttach();
      break;
    case DLL_PROCESS_DETACH:
      if (reserved == nullptr) library_ProcessDetach();  // unloaded by FreeLibrary
      break;
    default:
      break;
  }
  return TRUE;
}
