// glibc runs a shared object's destructor functions at exit() and at its dlclose(), in this
// order:
// - dlopen()ed object at exit(): its atexit handlers first, then its destructor functions;
// - at dlclose(), and at exit() for an object the program loaded at start: its destructor
//   functions first, then its atexit handlers.
// So an atexit handler registered at load marks the exit of a dlopen()ed object, and an object
// in the program's global scope is made permanent (never unloaded), so that its destructors run
// only at exit. The library and the virtual controller each compile this file into themselves:
// every shared object needs a watch of its own, bound to its own handle, and neither uses the
// other's code.
#include <dlfcn.h>

#include <atomic>

#include "exit_watch.h"

// The C++ ABI's exit registration and this object's handle.
extern "C" int __cxa_atexit(void (*function)(void*), void* argument, void* object);
extern "C" void* __dso_handle;

namespace {

std::atomic<bool> gExitStarted{false};
bool gPermanent = false;

void markExitStarted(void*) {
  gExitStarted = true;
}

// True when the program's global scope resolves the object's own export to this object: loaded
// at start, preloaded, or dlopen()ed with RTLD_GLOBAL. Such an object is pinned with
// RTLD_NODELETE, so that only the exit unloads it. A program that links the objects statically
// exports none of them: its unload is always its exit, which the handler marks.
bool pinIfGlobal(const char* ownExport) {
  Dl_info own{};
  Dl_info found{};
  // The program's handle searches its global scope only (RTLD_DEFAULT would also search this
  // object's own scope).
  void* const program = dlopen(nullptr, RTLD_NOW);
  void* const global = program == nullptr ? nullptr : dlsym(program, ownExport);
  if (global == nullptr || dladdr(reinterpret_cast<void*>(&markExitStarted), &own) == 0 ||
      dladdr(global, &found) == 0 || own.dli_fbase != found.dli_fbase) {
    return false;
  }
  return dlopen(own.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

}  // namespace

void exitwatch_Start(const char* ownExport) {
  gPermanent = pinIfGlobal(ownExport);
  // What atexit() does in a shared object, spelled out: the address sanitizer's atexit() drops
  // the object's handle, which would leave the handler registered after a dlclose().
  __cxa_atexit(markExitStarted, nullptr, &__dso_handle);
}

bool exitwatch_Exiting() {
  return gPermanent || gExitStarted;
}
