// A POSIX host has no kernel I/O control of its own: requests go to the registered handler.
#include <atomic>

#include "platform/kernel_io.h"

namespace {
std::atomic<KernelIoHandler> gHandler{nullptr};
}  // namespace

void platform_SetKernelIoHandler(KernelIoHandler handler) {
  gHandler.store(handler);
}

bool platform_KernelIoControl(uint32_t code, const void* in, uint32_t inSize, void* out,
                              uint32_t outSize) {
  const KernelIoHandler handler = gHandler.load();
  return handler != nullptr && handler(code, in, inSize, out, outSize);
}
