// Kernel I/O control requests (watchdog OEM request, reboot). Only a controller's platform serves
// them; on a host a handler registered by whoever can answer (the virtual controller) serves
// them, and without a handler the OS layer answers: it refuses all but an explicitly enabled
// reboot.
#pragma once

#include <cstdint>

constexpr uint32_t kIoctlHalGetDeviceInfo = 0x01010004;
constexpr uint32_t kIoctlHalReboot = 0x0101003C;

// Returns true when the request was served. Buffers may be null with size 0.
using KernelIoHandler = bool (*)(uint32_t code, const void* in, uint32_t inSize, void* out,
                                 uint32_t outSize);

// Installs the handler (nullptr: none). Thread-safe.
void platform_SetKernelIoHandler(KernelIoHandler handler);

// Sends a request; true when it was served, false when refused.
bool platform_KernelIoControl(uint32_t code, const void* in, uint32_t inSize, void* out,
                              uint32_t outSize);

// The OS layer's answer to a request that no handler serves (one implementation per OS).
bool platform_KernelIoUnhandled(uint32_t code);
