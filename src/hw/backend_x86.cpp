// Real port instructions, for the controller itself. The right to execute them is the OS's to give
// (platform/port_rights.h): it is asked for when the backend is selected at load, and where it
// belongs to a thread, a thread that already ran at load asks at its own first access. Without it
// accesses are dropped (reads give 0xFF) after one message per process on stderr, so a wrong
// choice never crashes the program, and the backend says so (reachesHardware): calls that need
// the hardware fail rather than report work that never reached it. Every process that reaches the
// hardware takes the same named system locks for its sequences (platform/system_lock.h).
#include "hw/backplane_ports.h"
#include "hw/port_bus.h"
#include "platform/port_rights.h"
#include "platform/system_lock.h"

namespace {

#if defined(__x86_64__) || defined(__i386__)
inline uint8_t inb(uint16_t port) {
  uint8_t value;
  __asm__ __volatile__("inb %w1, %b0" : "=a"(value) : "Nd"(port));
  return value;
}

inline void outb(uint8_t value, uint16_t port) {
  __asm__ __volatile__("outb %b0, %w1" : : "a"(value), "Nd"(port));
}
#else
// No port instructions: the right is never held, so these are never reached.
inline uint8_t inb(uint16_t) {
  return 0xFF;
}

inline void outb(uint8_t, uint16_t) {}
#endif

void setUpPortRights() {
  // The version register is read-only: reading it changes nothing.
  portrights_SetUp(kPortBackplaneVersion);
}

uint8_t x86In(uint16_t port) {
  return portrights_Held() ? inb(port) : 0xFF;
}

void x86Out(uint16_t port, uint8_t value) {
  if (portrights_Held()) outb(value, port);
}

// Without port rights the accesses never reach the hardware, so their sequences need no lock,
// and a program without rights leaves no lock file that a program with them could not take.
bool portRightsHere() {
  return portrights_Held();
}

// One per SharedHardware, in its order.
SystemLock gSystemLocks[kSharedHardwareCount] = {
    SystemLock(kSharedHardwareLockNames[0]), SystemLock(kSharedHardwareLockNames[1]),
    SystemLock(kSharedHardwareLockNames[2]), SystemLock(kSharedHardwareLockNames[3]),
    SystemLock(kSharedHardwareLockNames[4]),
};

void lockSystemWide(SharedHardware hardware) {
  if (portRightsHere()) gSystemLocks[static_cast<int>(hardware)].Enter();
}

void unlockSystemWide(SharedHardware hardware) {
  gSystemLocks[static_cast<int>(hardware)].Leave();
}

void closeSystemLocks() {
  for (SystemLock& lock : gSystemLocks) lock.Close();
}

const PortBackend kX86Backend{"x86",
                              x86In,
                              x86Out,
                              setUpPortRights,
                              closeSystemLocks,
                              lockSystemWide,
                              unlockSystemWide,
                              portRightsHere};

}  // namespace

const PortBackend& portbus_X86Backend() {
  return kX86Backend;
}
