// The virtual controller: the device models behind the port bus, one per process. Every port
// access and every change through BrixSim.h is made under one lock. The models' state is one
// block of plain data (state/controller_state.h): the process's own, or a served controller's
// that several processes share (served/served.h).
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BrixSim.h"
#include "backplane/backplane.h"
#include "backplane/slot_events.h"
#include "bus/access_log.h"
#include "bus/sim_bus.h"
#include "description/description.h"
#include "memory_models/memories.h"
#include "module_models/module_bank.h"
#include "onewire/serial_number_chip.h"
#include "serial/serial_lines.h"
#include "served/served.h"
#include "slots/slot_registers.h"
#include "state/controller_lock.h"
#include "state/controller_state.h"
#include "trace/vcd_trace.h"
#include "watchdog_models/board_watchdog.h"
#include "watchdog_models/superio_chip.h"

class Controller {
 public:
  static Controller& Instance();
  ~Controller();
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t value);
  // Whether a device answers at port (no access: the clock does not move).
  bool PortMapped(uint16_t port);
  // Rebuilds every model from description (with mutex() held). The clock follows the
  // description's [clock] real_time, else realTimeByDefault.
  void Reset(const Description& description, bool realTimeByDefault);
  // Rebuilds from description text: here, or by the server of an attached controller. Returns
  // once the old lines' threads have ended. Not with mutex() held.
  bool Rebuild(const DescriptionText& source, std::string* error);
  // Writes the memory images (here, or by the server of an attached controller); false with why
  // (when given) when one could not be written.
  bool SaveMemories(std::string* why = nullptr);
  // Writes the memory images and ends the waveform trace, as the controller's end does (with
  // mutex() held while other threads may run).
  void CompleteFiles();

  ControllerLock& mutex() { return lock_; }
  // The locks of the hardware sequences (brixsim_LockHardware), shared as the state is.
  HardwareLocks& hardwareLocks() { return models_.hardware; }
  BrixSimHooks& hooks() { return hooks_; }
  // A copy of the hooks, taken under mutex() (not with it held): for work that must run without
  // the lock, such as closing lines.
  BrixSimHooks CurrentHooks();
  // The virtual serial lines of this process (a served controller's module lines are the
  // server's); they have a lock of their own (see serial/serial_lines.h).
  SerialLines& serialLines() { return serialLines_; }
  ModuleBank& modules() { return modules_; }
  SlotRegisters& slots() { return slots_; }
  Backplane& backplane() { return backplane_; }
  AccessLog& log() { return log_; }
  SimClock& clock() { return state_.clock; }
  Memories& memories() { return memories_; }
  SerialNumberChip& serialNumberChip() { return serialNumberChip_; }
  VcdTrace& trace() { return trace_; }
  const std::vector<RegistryValueDesc>& registry() const { return registry_; }
  // The settings the library last applied to COM port number (1..255), as modules see them
  // (with mutex() held). A served line's are in the shared state; those of a line an attached
  // process made itself stay in that process.
  AppliedLineSettings& lineSettings(int number);
  // Present levels of the bit-banged lines, as the waveform trace records them.
  TraceLevels Lines() const;
  // The served controller this process serves or is attached to (nullptr: its own).
  Served* served() { return served_.get(); }
  // Why serving or attaching failed at the build ("" when it did not).
  const std::string& serveError() const { return serveError_; }
  // Every line of the controller with the path its COM name opens: this process's own lines
  // and the served lines of an attached controller.
  std::vector<ServedLineInfo> LinePaths();
  // Gives the library every line's COM name (forgetting those it gave before) and a served
  // controller's slot events their names, through the hooks.
  void RegisterLines();

  // Simulated time, watchdogs and reboots (all with mutex() held).
  SimTime& time() { return state_.time; }
  BoardWatchdog& boardWatchdog() { return boardWatchdog_; }
  SuperIoChip& superio() { return superio_; }
  BrixSimRebootRecord& reboots() { return state_.reboots; }
  uint32_t& oemRequests() { return state_.oemRequests; }
  // Moves simulated time on; a watchdog that expires on the way reboots the controller.
  void AdvanceTime(uint64_t milliseconds);
  // Brings simulated time up to the host clock in real-time mode.
  void SyncTime();
  // Records a reboot and resets what a restart resets: backplane registers and watchdogs.
  void Reboot(uint32_t cause);

 private:
  struct OwnModels;
  Controller(std::unique_ptr<Served> served, std::string serveError);
  friend Controller* controller_Build();
  // An attached process: takes the served controller as it is built.
  void JoinServed();
  // An attached process: whether the server rebuilt the controller since this process joined it.
  bool BuildsMoved() const;
  // An attached process: joins the served controller again after a rebuild that any process
  // asked for, at its next port access.
  void FollowBuilds();
  // An attached process whose server ended: says so once on stderr, makes the served lines'
  // COM names open nothing and sets each slot's event once, so that a wait for an interrupt ends.
  void ServerEnded();
  // RegisterLines with joinMutex_ held.
  void RegisterLinesJoined();
  void Build(const Description& description);
  // Makes the lines of the module models, each with a peer that answers from them.
  void CreateModuleLines();
  void MapDevices();
  void MapSuperIo();
  // Before a port access: false while an attached controller's server is gone (nothing answers
  // then); else true, once an attached process has followed the server's rebuilds. A controller
  // of the process's own is ready at once.
  bool Ready();
  bool WatchdogRunning() const;
  // Time at a port access in real time. While a watchdog runs, it is brought up to the host clock
  // before the access, so that an expiry comes first (the fine clock read once per coarse tick).
  // With none running nothing can expire and the clock is not read: TimeBeforeAccess returns
  // true, and TimeAfterAccess counts the time that passed as time without a watchdog if the
  // access started one. Calls of BrixSim.h and the server's ticks bring it up meanwhile.
  bool TimeBeforeAccess();
  void TimeAfterAccess(bool deferred);

  std::unique_ptr<OwnModels> own_;
  std::unique_ptr<Served> served_;
  // An attached process: the server's count of builds (else nullptr), the count it joined at,
  // and the lines whose COM names it gave the library; joinMutex_ guards joining and the lines.
  const std::atomic<uint32_t>* builds_ = nullptr;
  std::atomic<uint32_t> joinedBuilds_{0};
  std::mutex joinMutex_;
  std::vector<ServedLineInfo> registeredLines_;
  // An attached process: the settings applied to the lines it made itself (under lock_).
  std::array<AppliedLineSettings, kLastComNumber + 1> ownLineSettings_{};
  const std::string serveError_;
  SharedModels& models_;
  ControllerState& state_;
  ControllerLock lock_;
  BrixSimHooks hooks_{};
  SlotEvents events_{hooks_};
  SimBus bus_;
  AccessLog log_;
  SlotRegisters slots_{state_.slots};
  Backplane backplane_{state_.backplane, slots_, events_};
  Memories memories_{state_.eeprom, state_.sram, state_.clock};
  SerialNumberChip serialNumberChip_{state_.oneWire, state_.clock};
  VcdTrace trace_;
  std::vector<RegistryValueDesc> registry_;
  BoardWatchdog boardWatchdog_{state_.boardWatchdog};
  SuperIoChip superio_{state_.superio};
  ModuleBank modules_{state_.modules, state_.backplane};
  // Last, so that it is destroyed first: its lines' threads use the models and the lock.
  SerialLines serialLines_;
};
