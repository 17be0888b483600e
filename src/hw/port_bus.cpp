#include "hw/port_bus.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Unset BRIX_PORTS means the development backend where the build has one, else x86. Any other
// value than the backends' names is reported and gets the default, so a typing error never
// leaves a program without a backend.
const PortBackend& chooseBackend() {
  const PortBackend* development = portbus_DevelopmentBackend();
  const PortBackend& fallback = development != nullptr ? *development : portbus_X86Backend();
  const char* choice = std::getenv("BRIX_PORTS");
  if (choice == nullptr) return fallback;
  if (development != nullptr && std::strcmp(choice, development->name) == 0) return *development;
  if (std::strcmp(choice, portbus_X86Backend().name) == 0) return portbus_X86Backend();
  std::fprintf(stderr,
               "BrixSDK_CE: unknown BRIX_PORTS value '%s' (this build has: %s%s%s); using %s\n",
               choice, development != nullptr ? development->name : "",
               development != nullptr ? ", " : "", portbus_X86Backend().name, fallback.name);
  return fallback;
}

const PortBackend& setUp(const PortBackend& backend) {
  if (backend.setUp != nullptr) backend.setUp();
  return backend;
}

}  // namespace

const PortBackend& portbus_Backend() {
  static const PortBackend& backend = setUp(chooseBackend());
  return backend;
}

void portbus_Release() {
  if (portbus_Backend().release != nullptr) portbus_Backend().release();
}

namespace {
// Chosen at load: the x86 backend's port rights then belong to the loading thread and the threads
// it creates, what a development backend provides (serial lines) exists before the first open,
// and a wrong BRIX_PORTS is reported at once.
[[maybe_unused]] const PortBackend& gChosenAtLoad = portbus_Backend();
}  // namespace
