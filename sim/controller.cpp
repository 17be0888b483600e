#include "controller.h"

#include <atomic>
#include <cstdio>

#include "process/process_exit.h"

namespace {

// The controller of the process, once built; the library's unload ends it.
std::atomic<Controller*> gController{nullptr};

__attribute__((constructor)) void controller_Load() {
  sim_WatchProcessExit();
}

// Ends the controller with its library. An early unload destroys it. At process exit it only
// completes its files: other threads may still use it (POSIX), or the system has ended them
// wherever they were, perhaps inside the heap or holding the controller's lock (Windows).
// A destructor function, not a static object: at exit it runs after the exit watch's handler.
__attribute__((destructor)) void controller_End() {
  Controller* const controller = gController.load();
  if (controller == nullptr) return;
  switch (sim_Unload()) {
    case SimUnload::kEarly:
      delete controller;
      break;
    case SimUnload::kExitThreadsRunning: {
      controller->serialLines().JoinRetired();
      std::lock_guard<std::mutex> lock(controller->mutex());
      controller->CompleteFiles();
      break;
    }
    case SimUnload::kExitThreadsEnded:
      controller->CompleteFiles();
      break;
  }
}

}  // namespace

namespace {

// The library reports the settings of a line's port without context: the line is the process's
// controller's.
void reportLineSettings(int number, const BrixSimLineSettings* settings) {
  if (settings != nullptr) Controller::Instance().serialLines().ApplySettings(number, *settings);
}

}  // namespace

Controller& Controller::Instance() {
  static Controller* const controller = [] {
    Controller* const built = new Controller;
    gController.store(built);
    return built;
  }();
  return *controller;
}

void Controller::CompleteFiles() {
  memories_.Save();
  trace_.Stop(clock_.ticks);
}

// Built once, from the description in force: building another first would make (and under Wine
// fail to make) serial lines that the description does not have.
Controller::Controller() : serialLines_(&reportLineSettings) {
  Description description;
  std::string error;
  if (!description_InForce(&description, &error)) {
    std::fprintf(stderr,
                 "BrixSim: controller description refused: %s; the virtual controller has no "
                 "modules, lines or chips\n",
                 error.c_str());
  }
  Reset(description);
}

void Controller::MapDevices() {
  bus_.UnmapAll();
  bus_.Map(kSlotWindowFirst, kSlotWindowLast, &slots_);
  bus_.Map(kPortVersion, kPortBattery, &backplane_);
  bus_.Map(kPortMask, kPortSlotCode, &backplane_);
  if (memories_.sramPresent()) {
    bus_.Map(kPortSramPageSelect, kPortSramPageSelect, &memories_.sram());
    bus_.Map(kPortSramWindowFirst, kPortSramWindowLast, &memories_.sram());
  }
  bus_.Map(kPortEepromLines, kPortEepromLines, &memories_.eeprom());
  bus_.Map(kPortEepromStrobe, kPortEepromStrobe, &memories_.eeprom());
  bus_.Map(kPortOneWire, kPortOneWire, &serialNumberChip_);
  bus_.Map(kPortBoardWatchdog, kPortBoardWatchdog, &boardWatchdog_);
  MapSuperIo();
}

void Controller::MapSuperIo() {
  const SuperIoDesc& chip = superio_.description();
  if (!chip.present) return;
  bus_.Map(kPortSuperIoIndex, kPortSuperIoData, &superio_);
  // Port 0 stands for "no port".
  if (chip.refreshPort != 0) bus_.Map(chip.refreshPort, chip.refreshPort, &superio_);
  if (chip.gpioPort != 0) bus_.Map(chip.gpioPort, chip.gpioPort, &superio_);
}

void Controller::Reset(const Description& description) {
  serialLines_.CloseAll(hooks_);
  slots_.Reset(description);
  modules_.Reset(description, serialLines_, hooks_);
  backplane_.Reset(description.backplane);
  memories_.Reset(description);
  serialNumberChip_.Reset(description.serialNumber);
  registry_ = description.registry;
  time_.Reset(description.clock.realTime);
  boardWatchdog_.Reset();
  superio_.Reset(description.superio);
  reboots_ = BrixSimRebootRecord{};
  oemRequests_ = 0;
  trace_.Stop(clock_.ticks);
  const std::string& vcd = description.trace.vcd.path;
  if (!vcd.empty() && !trace_.Start(vcd, clock_.ticks, Lines())) {
    std::fprintf(stderr, "BrixSim: trace file %s cannot be created\n", vcd.c_str());
  }
  MapDevices();
}

uint8_t Controller::In(uint16_t port) {
  std::lock_guard<std::mutex> lock(mutex_);
  SyncTime();
  ++clock_.ticks;
  const uint8_t value = bus_.Read(port);
  log_.Record(port, value, false);
  if (trace_.active()) trace_.Sample(clock_.ticks, Lines());
  return value;
}

void Controller::Out(uint16_t port, uint8_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  SyncTime();
  ++clock_.ticks;
  log_.Record(port, value, true);
  bus_.Write(port, value);
  if (trace_.active()) trace_.Sample(clock_.ticks, Lines());
}

TraceLevels Controller::Lines() const {
  const EepromLines eeprom = memories_.eeprom().Lines();
  return {eeprom.data, eeprom.clock, eeprom.driveEnable, serialNumberChip_.Level()};
}

void Controller::SyncTime() {
  const uint64_t progress = time_.TakeHostProgress();
  if (progress != 0) AdvanceTime(progress);
}

void Controller::AdvanceTime(uint64_t milliseconds) {
  for (;;) {
    // The watchdog that expires first within the step reboots the controller, which stops both.
    uint64_t step = milliseconds;
    uint32_t cause = BRIXSIM_REBOOT_NONE;
    auto consider = [&](bool running, uint64_t remaining, uint32_t why) {
      if (!running || remaining > step) return;
      if (cause != BRIXSIM_REBOOT_NONE && remaining == step) return;  // the first one wins a tie
      step = remaining;
      cause = why;
    };
    consider(boardWatchdog_.Running(), boardWatchdog_.RemainingMs(), BRIXSIM_REBOOT_BOARD_WATCHDOG);
    consider(superio_.Running(), superio_.RemainingMs(), BRIXSIM_REBOOT_SUPERIO_WATCHDOG);
    boardWatchdog_.Advance(step);
    superio_.Advance(step);
    time_.Add(step);
    milliseconds -= step;
    if (cause == BRIXSIM_REBOOT_NONE) return;
    Reboot(cause);
  }
}

void Controller::Reboot(uint32_t cause) {
  ++reboots_.count;
  reboots_.lastCause = cause;
  reboots_.lastTime = time_.now();
  backplane_.Restart();
  boardWatchdog_.Reset();
  superio_.PowerOn();
}
