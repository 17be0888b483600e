#include "hw/port_bus.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

uint8_t noIn(uint16_t /*port*/) {
  return 0xFF;
}

void noOut(uint16_t /*port*/, uint8_t /*value*/) {}

void noLock(SharedHardware /*hardware*/) {}

bool reachesNothing() {
  return false;
}

// What a process gets for a BRIX_PORTS value its build has no backend for: no port instruction
// is ever executed, and nothing falls back to the real ports when a dry run was asked for.
const PortBackend kNoBackend{"none", noIn, noOut, nullptr, nullptr, noLock, noLock, reachesNothing};

// Says why the value selects nothing, and what the build has.
const PortBackend& refuse(const char* choice, const PortBackend* development) {
  if (development == nullptr && std::strcmp(choice, "sim") == 0) {
    std::fprintf(stderr,
                 "BrixSDK_CE: BRIX_PORTS=sim: this build has no virtual controller (it has: %s);"
                 " calls that need the hardware fail\n",
                 portbus_X86Backend().name);
  } else {
    std::fprintf(stderr,
                 "BrixSDK_CE: unknown BRIX_PORTS value '%s' (this build has: %s%s%s); calls that "
                 "need the hardware fail\n",
                 choice, development != nullptr ? development->name : "",
                 development != nullptr ? ", " : "", portbus_X86Backend().name);
  }
  return kNoBackend;
}

// Unset BRIX_PORTS means the development backend where the build has one, else x86. Any other
// value than the backends' names is refused.
const PortBackend& chooseBackend() {
  const PortBackend* development = portbus_DevelopmentBackend();
  const char* choice = std::getenv("BRIX_PORTS");
  if (choice == nullptr) return development != nullptr ? *development : portbus_X86Backend();
  if (development != nullptr && std::strcmp(choice, development->name) == 0) return *development;
  if (std::strcmp(choice, portbus_X86Backend().name) == 0) return portbus_X86Backend();
  return refuse(choice, development);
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

bool portbus_ReachesHardware() {
  const PortBackend& backend = portbus_Backend();
  return backend.reachesHardware == nullptr || backend.reachesHardware();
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
