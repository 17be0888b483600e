// The library's load and unload on Linux, and in programs that link its objects statically:
// constructor and destructor functions run the process attach and detach. At process exit
// other threads may still be inside the library, so then nothing is released: the system
// reclaims the memory once they have all stopped.
#include "platform/process_exit.h"
#include "uart/library_entry.h"

namespace {

__attribute__((constructor)) void library_Load() {
  platform_WatchProcessExit();
  library_ProcessAttach();
}

__attribute__((destructor)) void library_Unload() {
  if (!platform_ProcessExiting()) library_ProcessDetach();
}

}  // namespace
