// The virtual controller: the device models behind the port bus, one per process. Every port
// access and every change through BrixSim.h is made under one lock.
#pragma once

#include <mutex>

#include "BrixSim.h"
#include "backplane/backplane.h"
#include "bus/access_log.h"
#include "bus/sim_bus.h"
#include "bus/sim_clock.h"
#include "description/description.h"
#include "memory_models/memories.h"
#include "module_models/module_bank.h"
#include "onewire/serial_number_chip.h"
#include "serial/serial_lines.h"
#include "slots/slot_registers.h"
#include "time/sim_time.h"
#include "trace/vcd_trace.h"
#include "watchdog_models/board_watchdog.h"
#include "watchdog_models/superio_chip.h"

class Controller {
 public:
  static Controller& Instance();

  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t value);
  // Rebuilds every model from description.
  void Reset(const Description& description);
  // Writes the memory images and ends the waveform trace, as the controller's end does (with
  // mutex() held while other threads may run).
  void CompleteFiles();

  std::mutex& mutex() { return mutex_; }
  BrixSimHooks& hooks() { return hooks_; }
  // The virtual serial lines; they have a lock of their own (see serial/serial_lines.h).
  SerialLines& serialLines() { return serialLines_; }
  ModuleBank& modules() { return modules_; }
  SlotRegisters& slots() { return slots_; }
  Backplane& backplane() { return backplane_; }
  AccessLog& log() { return log_; }
  SimClock& clock() { return clock_; }
  Memories& memories() { return memories_; }
  SerialNumberChip& serialNumberChip() { return serialNumberChip_; }
  VcdTrace& trace() { return trace_; }
  const std::vector<RegistryValueDesc>& registry() const { return registry_; }
  // Present levels of the bit-banged lines, as the waveform trace records them.
  TraceLevels Lines() const;

  // Simulated time, watchdogs and reboots (all with mutex() held).
  SimTime& time() { return time_; }
  BoardWatchdog& boardWatchdog() { return boardWatchdog_; }
  SuperIoChip& superio() { return superio_; }
  BrixSimRebootRecord& reboots() { return reboots_; }
  uint32_t& oemRequests() { return oemRequests_; }
  // Moves simulated time on; a watchdog that expires on the way reboots the controller.
  void AdvanceTime(uint64_t milliseconds);
  // Brings simulated time up to the host clock in real-time mode.
  void SyncTime();
  // Records a reboot and resets what a restart resets: backplane registers and watchdogs.
  void Reboot(uint32_t cause);

 private:
  Controller();
  void MapDevices();
  void MapSuperIo();

  std::mutex mutex_;
  BrixSimHooks hooks_{};
  SimBus bus_;
  AccessLog log_;
  SlotRegisters slots_;
  Backplane backplane_{slots_, hooks_};
  SimClock clock_;
  Memories memories_{clock_};
  SerialNumberChip serialNumberChip_{clock_};
  VcdTrace trace_;
  std::vector<RegistryValueDesc> registry_;
  SimTime time_;
  BoardWatchdog boardWatchdog_;
  SuperIoChip superio_;
  BrixSimRebootRecord reboots_{};
  uint32_t oemRequests_ = 0;
  ModuleBank modules_;
  // Last, so that it is destroyed first: its lines' threads may still use the models.
  SerialLines serialLines_;
};
