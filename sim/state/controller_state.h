// The state of every model of the controller, as plain data in one block: a controller of one
// process keeps it on the heap, a served controller in memory that every attached process maps.
// Nothing here may point anywhere (the block sits at another address in every process) or own
// anything; the objects that run the models hold references into it.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

#include "BrixSim.h"
#include "backplane/backplane.h"
#include "bus/sim_clock.h"
#include "memory_models/eeprom_model.h"
#include "memory_models/sram_model.h"
#include "module_models/module_bank.h"
#include "onewire/serial_number_chip.h"
#include "serial/line_peer.h"
#include "slots/slot_registers.h"
#include "time/sim_time.h"
#include "watchdog_models/board_watchdog.h"
#include "watchdog_models/superio_chip.h"

// The settings the library last applied to a COM port, as the module models on it see them.
struct AppliedLineSettings {
  LineSettings settings;
  uint32_t count = 0;  // records applied since the line was made
};

struct ControllerState {
  SimClock clock;
  SlotStates slots;
  BackplaneRegisters backplane;
  ModuleBankState modules;
  EepromState eeprom;
  SramState sram;
  OneWireState oneWire;
  BoardWatchdogState boardWatchdog;
  SuperIoState superio;
  SimTime time;
  BrixSimRebootRecord reboots{};
  uint32_t oemRequests = 0;
  std::array<AppliedLineSettings, kLastComNumber + 1> lineSettings{};
};

static_assert(std::is_trivially_copyable_v<ControllerState>,
              "the controller's state must be plain data to be shared between processes");
