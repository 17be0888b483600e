// The hooks the virtual controller gets: it sets named events, registers its lines under COM
// names and learns the settings applied to them, and serves kernel I/O requests and registry
// reads in place of the controller's system.
#include "simlink/sim_hooks.h"

#include <atomic>
#include <iterator>

#include "BrixSim.h"
#include "platform/com_names.h"
#include "platform/events.h"
#include "platform/kernel_io.h"
#include "platform/registry.h"

namespace {

// The simulator names events in ASCII; the platform's names are wide. The names are short
// ("KOR_EVENT_SLOT7"), so they are widened on the stack: an interrupt costs no allocation.
struct WideName {
  KOR_WCHAR text[64];
  bool valid = false;  // false: no event has so long a name
};

WideName widen(const char* name) {
  WideName wide;
  size_t length = 0;
  for (; name[length] != '\0'; ++length) {
    if (length + 1 == std::size(wide.text)) return wide;
    wide.text[length] = static_cast<KOR_WCHAR>(name[length]);
  }
  wide.text[length] = 0;
  wide.valid = true;
  return wide;
}

void simSetNamedEvent(const char* name) {
  const WideName wide = widen(name);
  if (wide.valid) platform_SetNamedEvent(wide.text);
}

void simShareNamedEvent(const char* name, int descriptor) {
  const WideName wide = widen(name);
  if (wide.valid) platform_ShareNamedEvent(wide.text, descriptor);
}

bool simKernelIo(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize) {
  return brixsim_KernelIoControl(code, in, inSize, out, outSize) != 0;
}

// The controller's registry values come from the description.
bool simRegistry(const char* key, const char* name, char* text, size_t room) {
  return brixsim_ReadRegistry(key, name, text, room) != 0;
}

void simRegisterComPort(int number, const char* path) {
  comnames_Register(number, path);
}

// The simulator hands one observer function for all of its lines.
using SimSettingsObserver = void (*)(int number, const BrixSimLineSettings* settings);
std::atomic<SimSettingsObserver> gSimSettingsObserver{nullptr};

void reportSettingsToSim(int number, const SerialLineSettings& applied) {
  const SimSettingsObserver observer = gSimSettingsObserver.load();
  if (observer == nullptr) return;
  const BrixSimLineSettings settings{applied.baudRate, applied.byteSize, applied.parity,
                                     applied.stopBits};
  observer(number, &settings);
}

void simObserveComPort(int number, SimSettingsObserver observer) {
  if (observer != nullptr) gSimSettingsObserver.store(observer);
  comnames_Observe(number, observer != nullptr ? reportSettingsToSim : nullptr);
}

}  // namespace

void simhooks_Attach() {
  BrixSimHooks hooks{};
  hooks.setNamedEvent = simSetNamedEvent;
  hooks.registerComPort = simRegisterComPort;
  hooks.observeComPort = simObserveComPort;
  hooks.shareNamedEvent = simShareNamedEvent;
  platform_SetKernelIoHandler(simKernelIo);
  platform_SetRegistryProvider(simRegistry);
  brixsim_Attach(&hooks);
}

void simhooks_Detach() {
  brixsim_Detach();
  gSimSettingsObserver.store(nullptr);
}
