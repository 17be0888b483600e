// A control program that returns from main while four threads still call the library, as such
// programs end all the time. Built twice: linked with the library, and loading it with dlopen()
// (LIBRARY_PATH) without ever closing it. The exit status tells whether the exit went cleanly.
//   exit_probe last-error | read-di | uart-send
#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "BrixSDK_CE.h"

namespace {

constexpr int kThreads = 4;
constexpr auto kRunBeforeExit = std::chrono::milliseconds(20);
constexpr int kFirstLine = 20;  // COM20.. for the uart-send threads

void* gLibrary = nullptr;

template <typename Function>
Function resolve(const char* name) {
  void* const symbol = dlsym(gLibrary, name);
  if (symbol == nullptr) {
    std::fprintf(stderr, "exit_probe: %s not found\n", name);
    std::exit(3);
  }
  return reinterpret_cast<Function>(symbol);
}

void loopLastError(int thread) {
  auto set = resolve<void (*)(uint32_t)>("kor_SetLastError");
  auto get = resolve<uint32_t (*)()>("kor_GetLastError");
  for (uint32_t code = static_cast<uint32_t>(thread);; ++code) {
    set(code);
    (void)get();
  }
}

void loopReadDi(int thread) {
  auto readDi = resolve<uint32_t (*)(int32_t, int32_t)>("_kor_ReadDI");
  for (;;) {
    (void)readDi(thread % 8, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void loopUartSend(KOR_HANDLE port) {
  auto send = resolve<int32_t (*)(KOR_HANDLE, const char*)>("uart_Send");
  for (;;) (void)send(port, "$01M");
}

// Makes a virtual line per thread and opens it; the threads then send on their own port.
KOR_HANDLE openLine(int thread) {
  auto create = resolve<int (*)(int)>("brixsim_SerialCreate");
  auto open = resolve<KOR_HANDLE (*)(const char*)>("uart_Open");
  const int number = kFirstLine + thread;
  const std::string config = "COM" + std::to_string(number) + ",115200,N,8,1";
  KOR_HANDLE port = -1;
  if (create(number) == 0 || (port = open(config.c_str())) == -1) {
    std::fprintf(stderr, "exit_probe: no line COM%d\n", number);
    std::exit(3);
  }
  return port;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
#ifdef LIBRARY_PATH
  gLibrary = dlopen(LIBRARY_PATH, RTLD_NOW);
#else
  kor_ClearLastError();  // linked: the library was loaded at start
  gLibrary = dlopen(nullptr, RTLD_NOW);
#endif
  if (gLibrary == nullptr) return 3;
  for (int thread = 0; thread < kThreads; ++thread) {
    if (mode == "last-error") {
      std::thread(loopLastError, thread).detach();
    } else if (mode == "read-di") {
      std::thread(loopReadDi, thread).detach();
    } else if (mode == "uart-send") {
      std::thread(loopUartSend, openLine(thread)).detach();
    } else {
      std::fprintf(stderr, "usage: exit_probe last-error|read-di|uart-send\n");
      return 2;
    }
  }
  std::this_thread::sleep_for(kRunBeforeExit);
  return 0;
}
