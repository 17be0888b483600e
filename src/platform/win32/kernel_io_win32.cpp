// Kernel I/O control exists only on the controller's own system. On desktop Windows requests go
// to the registered handler (the virtual controller); without one every request is refused, the
// reboot request included (a desktop is never restarted by the library).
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
