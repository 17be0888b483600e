#include "hw/port_bus.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const PortBackend& chooseBackend() {
  const char* choice = std::getenv("BRIX_PORTS");
  if (choice == nullptr || std::strcmp(choice, "sim") == 0) return portbus_SimBackend();
  if (std::strcmp(choice, "x86") == 0) return portbus_X86Backend();
  std::fprintf(stderr, "BrixSDK_CE: unknown BRIX_PORTS value '%s'; using the virtual controller\n",
               choice);
  return portbus_SimBackend();
}

}  // namespace

const PortBackend& portbus_Backend() {
  static const PortBackend& backend = chooseBackend();
  return backend;
}

void portbus_Release() {
  if (portbus_Backend().release != nullptr) portbus_Backend().release();
}

namespace {
// Chosen at load, so the virtual controller's serial lines exist before the first open.
[[maybe_unused]] const PortBackend& gChosenAtLoad = portbus_Backend();
}  // namespace
