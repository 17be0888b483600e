// A controller build has no development backend: x86 is its only one.
#include "hw/port_bus.h"

const PortBackend* portbus_DevelopmentBackend() {
  return nullptr;
}
