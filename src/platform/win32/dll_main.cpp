// The DLL's entry point. The loader calls it after static construction on process attach and
// before static destruction on process detach; thread attach and detach do nothing.
#include <windows.h>

#include "uart/library_entry.h"

// Referenced by the port table (for static links); the DLL always holds its entry point.
extern const bool kLibraryEntryLinked = true;

extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, LPVOID /*reserved*/) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      library_ProcessAttach();
      break;
    case DLL_PROCESS_DETACH:
      library_ProcessDetach();
      break;
    default:
      break;
  }
  return TRUE;
}
