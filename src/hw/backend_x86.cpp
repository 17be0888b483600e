// Real port instructions, for the controller itself. On Linux the process needs I/O privilege
// (iopl, root); without it accesses are dropped (reads give 0xFF) after one message on stderr,
// so a wrong choice never crashes the program.
#include <cstdio>

#include "hw/port_bus.h"

#if defined(__linux__) && (defined(__x86_64__) || defined(__i386__))
#include <sys/io.h>
#define BRIX_HAVE_PORT_IO 1
#endif

namespace {

bool gPortRights = false;

uint8_t x86In(uint16_t port) {
#ifdef BRIX_HAVE_PORT_IO
  if (gPortRights) return inb(port);
#endif
  (void)port;
  return 0xFF;
}

void x86Out(uint16_t port, uint8_t value) {
#ifdef BRIX_HAVE_PORT_IO
  if (gPortRights) outb(value, port);
#endif
  (void)port;
  (void)value;
}

bool acquirePortRights() {
#ifdef BRIX_HAVE_PORT_IO
  if (iopl(3) == 0) return true;
  std::perror("BrixSDK_CE: no I/O port rights (iopl); port accesses are ignored");
#else
  std::fprintf(stderr, "BrixSDK_CE: this build has no port instructions; accesses are ignored\n");
#endif
  return false;
}

const PortBackend kX86Backend{"x86", x86In, x86Out};

}  // namespace

const PortBackend& portbus_X86Backend() {
  static const bool rights = gPortRights = acquirePortRights();
  (void)rights;
  return kX86Backend;
}
