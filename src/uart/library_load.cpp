// The library's load and unload on Linux, and in programs that link its objects statically:
// constructor and destructor functions run the process attach and detach.
#include "uart/library_entry.h"

namespace {

__attribute__((constructor)) void library_Load() {
  library_ProcessAttach();
}

__attribute__((destructor)) void library_Unload() {
  library_ProcessDetach();
}

}  // namespace

// Referenced by the port table, so that a static link of the library keeps its entry point.
extern const bool kLibraryEntryLinked = true;
