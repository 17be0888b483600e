// The virtual-controller backend: port accesses go to BrixSim, and the simulator gets the
// platform services it must reach (named events, COM names) as hooks. The simulator may outlive
// the library (a program that uses BrixSim.h itself unloads the library early), so the
// library's unload takes the hooks back.
#include <atomic>
#include <iterator>

#include "BrixSim.h"
#include "hw/port_bus.h"
#include "platform/com_names.h"
#include "platform/events.h"
#include "platform/kernel_io.h"
#include "platform/registry.h"

namespace {

uint8_t simIn(uint16_t port) {
  return brixsim_In(port);
}
void simOut(uint16_t port, uint8_t value) {
  brixsim_Out(port, value);
}

// The simulator names events in ASCII; the platform's names are wide. The names are short
// ("KOR_EVENT_SLOT7"), so they are widened on the stack: an interrupt costs no allocation.
void simSetNamedEvent(const char* name) {
  KOR_WCHAR wide[64];
  size_t length = 0;
  for (; name[length] != '\0'; ++length) {
    if (length + 1 == std::size(wide)) return;  // no event has so long a name
    wide[length] = static_cast<KOR_WCHAR>(name[length]);
  }
  wide[length] = 0;
  platform_SetNamedEvent(wide);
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

bool attachSimulator() {
  BrixSimHooks hooks{};
  hooks.setNamedEvent = simSetNamedEvent;
  hooks.registerComPort = simRegisterComPort;
  hooks.observeComPort = simObserveComPort;
  platform_SetKernelIoHandler(simKernelIo);
  platform_SetRegistryProvider(simRegistry);
  brixsim_Attach(&hooks);
  return true;
}

void detachSimulator() {
  brixsim_Detach();
  gSimSettingsObserver.store(nullptr);
}

const PortBackend kSimBackend{"sim", simIn, simOut, detachSimulator};

}  // namespace

const PortBackend& portbus_SimBackend() {
  static const bool attached = attachSimulator();
  (void)attached;
  return kSimBackend;
}
