// glibc runs a shared object's destructor functions at exit() and at its dlclose(), in this
// order:
// - dlopen()ed object at exit(): its atexit handlers first, then its destructor functions;
// - at dlclose(), and at exit() for an object the program loaded at start: its destructor
//   functions first, then its atexit handlers.
// So an atexit handler registered at load marks the exit of a dlopen()ed object, and an object
// in the program's global scope is made permanent (never unloaded), so that its destructors run
// only at exit. The library keeps its own copy of this rule
// (src/platform/posix/process_exit_posix.cpp): neither may use the other's code.
#include <dlfcn.h>

#include <atomic>

#include "BrixSim.h"
#include "process/process_exit.h"

// The C++ ABI's exit registration and this object's handle.
extern "C" int __cxa_atexit(void (*function)(void*), void* argument, void* object);
extern "C" void* __dso_handle;

namespace {

std::atomic<bool> gExitStarted{false};
bool gPermanent = false;

void markExitStarted(void*) {
  gExitStarted = true;
}

// True when the program's global scope resolves the controller's own exports to this object
// (linked by the program, preloaded, or dlopen()ed with RTLD_GLOBAL); it is then pinned with
// RTLD_NODELETE, so that only the exit unloads it.
bool pinIfGlobal() {
  Dl_info own{};
  Dl_info found{};
  // The program's handle searches its global scope only (RTLD_DEFAULT would also search this
  // object's own scope).
  void* const program = dlopen(nullptr, RTLD_NOW);
  void* const global = program == nullptr ? nullptr : dlsym(program, "brixsim_In");
  if (global == nullptr || dladdr(reinterpret_cast<void*>(&markExitStarted), &own) == 0 ||
      dladdr(global, &found) == 0 || own.dli_fbase != found.dli_fbase) {
    return false;
  }
  return dlopen(own.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

}  // namespace

void sim_WatchProcessExit() {
  gPermanent = pinIfGlobal();
  // What atexit() does in a shared object, spelled out: the address sanitizer's atexit() drops
  // the object's handle, which would leave the handler registered after a dlclose().
  __cxa_atexit(markExitStarted, nullptr, &__dso_handle);
}

SimUnload sim_Unload() {
  return gPermanent || gExitStarted ? SimUnload::kExitThreadsRunning : SimUnload::kEarly;
}
