// The C API of BrixSim.h over the one Controller of the process.
#include <mutex>
#include <string>

#include "BrixSim.h"
#include "api/last_error.h"
#include "controller.h"
#include "host/host_files.h"

namespace {

// A plain array: a thread-local object with a destructor would keep the library loaded after
// its dlclose for as long as the thread lives. Longer messages are cut.
constexpr size_t kLastErrorRoom = 1024;
thread_local char tLastError[kLastErrorRoom];

using Guard = ControllerGuard;

bool validSlot(int slot) {
  return slot >= 0 && slot < kSimSlots;
}

}  // namespace

int lasterror_Fail(const std::string& why) {
  std::snprintf(tLastError, sizeof tLastError, "%s", why.c_str());
  return 0;
}

void lasterror_Clear() {
  tLastError[0] = '\0';
}

namespace {

// Rebuilds from checked text (here, or by the server of an attached controller).
int rebuildFrom(const DescriptionText& source) {
  std::string error;
  if (!Controller::Instance().Rebuild(source, &error)) return lasterror_Fail(error);
  lasterror_Clear();
  return 1;
}

}  // namespace

int brixsim_Reset(const char* path) {
  if (path == nullptr) return rebuildFrom(DescriptionText{kDefaultDescription, "", ""});
  Description description;
  DescriptionText source;
  std::string error;
  return description_Load(path, &description, &error, &source) ? rebuildFrom(source)
                                                               : lasterror_Fail(error);
}

int brixsim_ResetFromText(const char* toml) {
  if (toml == nullptr) return lasterror_Fail("no description text");
  Description description;
  std::string error;
  // Checked here first, so that errors read the same attached or not.
  if (!description_FromText(toml, "", &description, &error)) return lasterror_Fail(error);
  return rebuildFrom(DescriptionText{toml, hostfiles_CurrentFolder(), ""});
}

const char* brixsim_DefaultDescription(void) {
  return kDefaultDescription;
}

const char* brixsim_LastError(void) {
  return tLastError;
}

const char* brixsim_DescriptionError(void) {
  return description_RefusalInForce();
}

void brixsim_SetSlotCode(uint8_t code) {
  Controller& controller = Controller::Instance();
  Guard guard(controller.mutex());
  controller.backplane().registers().slotCode = code;
}

void brixsim_SetBackplaneVersion(uint8_t version) {
  Controller& controller = Controller::Instance();
  Guard guard(controller.mutex());
  controller.backplane().registers().version = version;
}

void brixsim_SetDipSwitch(uint8_t switchesOn) {
  Controller& controller = Controller::Instance();
  Guard guard(controller.mutex());
  controller.backplane().registers().dipSwitch = switchesOn;
}

void brixsim_SetBatteryPort(uint8_t value) {
  Controller& controller = Controller::Instance();
  Guard guard(controller.mutex());
  controller.backplane().registers().batteryPort = value;
}

void brixsim_GetBackplaneState(BrixSimBackplaneState* state) {
  if (state == nullptr) return;
  Controller& controller = Controller::Instance();
  Guard guard(controller.mutex());
  *state = controller.backplane().registers().written;
}

int brixsim_PlugParallel(int slot, uint8_t id) {
  if (!validSlot(slot)) return lasterror_Fail("slot must be 0..7");
  Controller& controller = Controller::Instance();
  Guard guard(controller.mutex());
  controller.slots().slot(slot) = SlotState{SlotKind::kParallel, id, 0, 0};
  controller.modules().RemoveSx(slot);
  return 1;
}

int brixsim_Unplug(int slot) {
  if (!validSlot(slot)) return lasterror_Fail("slot must be 0..7");
  Controller& controller = Controller::Instance();
  Guard guard(controller.mutex());
  controller.slots().slot(slot) = SlotState{};
  controller.modules().RemoveSx(slot);
  return 1;
}

int brixsim_SetInputs(int slot, uint32_t inputs) {
  if (!validSlot(slot)) return lasterror_Fail("slot must be 0..7");
  Controller& controller = Controller::Instance();
  Guard guard(controller.mutex());
  controller.slots().slot(slot).inputs = inputs;
  return 1;
}

uint32_t brixsim_GetOutputs(int slot) {
  if (!validSlot(slot)) return 0;
  Controller& controller = Controller::Instance();
  Guard guard(controller.mutex());
  return controller.slots().slot(slot).outputs;
}

void brixsim_LogEnable(int on) {
  Controller& controller = Controller::Instance();
  Guard guard(controller.mutex());
  controller.log().Enable(on != 0);
}

size_t brixsim_LogRead(BrixSimAccess* out, size_t max) {
  Controller& controller = Controller::Instance();
  Guard guard(controller.mutex());
  return controller.log().Copy(out, max);
}

void brixsim_Attach(const BrixSimHooks* hooks) {
  Controller& controller = Controller::Instance();
  {
    Guard guard(controller.mutex());
    controller.hooks() = hooks != nullptr ? *hooks : BrixSimHooks{};
  }
  // Lines built before the library attached (the module lines of the controller, built at its
  // first use from the description in force, or a served controller's lines at their stable
  // links) get their COM names now, and a served controller's slot events their names.
  controller.RegisterLines();
}

void brixsim_Detach(void) {
  Controller& controller = Controller::Instance();
  Guard guard(controller.mutex());
  controller.hooks() = BrixSimHooks{};
}

uint8_t brixsim_In(uint16_t port) {
  return Controller::Instance().In(port);
}

void brixsim_Out(uint16_t port, uint8_t value) {
  Controller::Instance().Out(port, value);
}

int brixsim_PortMapped(uint16_t port) {
  return Controller::Instance().PortMapped(port) ? 1 : 0;
}

namespace {
bool knownHardware(int hardware) {
  return hardware >= 0 && hardware < BRIXSIM_HARDWARE_COUNT;
}
}  // namespace

int brixsim_LockHardware(int hardware) {
  if (!knownHardware(hardware)) return 0;
  ControllerLock(Controller::Instance().hardwareLocks().locks[hardware]).lock();
  return 1;
}

void brixsim_UnlockHardware(int hardware) {
  if (knownHardware(hardware)) {
    ControllerLock(Controller::Instance().hardwareLocks().locks[hardware]).unlock();
  }
}
