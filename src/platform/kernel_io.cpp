// Kernel I/O control requests go to the registered handler (the virtual controller); without
// one, the OS layer's own answer decides (platform_KernelIoUnhandled).
#include "platform/kernel_io.h"

#include <atomic>

namespace {
std::atomic<KernelIoHandler> gHandler{nullptr};
}  // namespace

void platform_SetKernelIoHandler(KernelIoHandler handler) {
  gHandler.store(handler);
}

bool platform_KernelIoControl(uint32_t code, const void* in, uint32_t inSize, void* out,
                              uint32_t outSize) {
  const KernelIoHandler handler = gHandler.load();
  if (handler != nullptr) return handler(code, in, inSize, out, outSize);
  return platform_KernelIoUnhandled(code);
}
