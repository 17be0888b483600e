// The virtual controller: the device models behind the port bus, one per process. Every port
// access and every change through BrixSim.h is made under one lock.
#pragma once

#include <mutex>

#include "BrixSim.h"
#include "backplane/backplane.h"
#include "bus/access_log.h"
#include "bus/sim_bus.h"
#include "description/description.h"
#include "slots/slot_windows.h"

class Controller {
 public:
  static Controller& Instance();

  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t value);
  // Rebuilds every model from description.
  void Reset(const Description& description);

  std::mutex& mutex() { return mutex_; }
  BrixSimHooks& hooks() { return hooks_; }
  SlotWindows& slots() { return slots_; }
  Backplane& backplane() { return backplane_; }
  AccessLog& log() { return log_; }

 private:
  Controller();
  void MapDevices();

  std::mutex mutex_;
  BrixSimHooks hooks_{};
  SimBus bus_;
  AccessLog log_;
  SlotWindows slots_;
  Backplane backplane_{slots_};
};
