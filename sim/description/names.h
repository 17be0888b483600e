// The one table of names for BrixSim.h's numbers: module kinds, faults and reboot causes, as
// descriptions write them and brix and the front panel show them (through brixsim_Name). Every
// place that casts one of those numbers to a model's enum includes this header, so that the
// checks below guard the cast.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "BrixSim.h"
#include "description/description.h"
#include "module_kinds.h"
#include "module_models/io_module.h"

struct NameList {
  const std::string_view* names;  // indexed by value: each a whole literal, so data() is terminated
  size_t count;
};

constexpr std::string_view kModuleFaultNames[] = {
    "none", "silence", "wrong_ack", "bad_checksum", "truncated", "over_long", "garbage"};
constexpr std::string_view kEepromFaultNames[] = {"none", "absent", "data_stuck_low", "stay_busy"};
constexpr std::string_view kSerialNumberFaultNames[] = {"none", "absent", "shorted"};
constexpr std::string_view kRebootCauseNames[] = {"none", "board_watchdog", "superio_watchdog",
                                                  "request"};

// Indexed by BRIXSIM_NAMES_...
constexpr NameList kNameLists[] = {
    {kModuleKindNames, std::size(kModuleKindNames)},
    {kModuleFaultNames, std::size(kModuleFaultNames)},
    {kEepromFaultNames, std::size(kEepromFaultNames)},
    {kSerialNumberFaultNames, std::size(kSerialNumberFaultNames)},
    {kRebootCauseNames, std::size(kRebootCauseNames)},
};
static_assert(std::size(kNameLists) == BRIXSIM_NAMES_LISTS, "a list for every BRIXSIM_NAMES_...");

// True when each pair holds BrixSim.h's number and the model's enum for one name, both counting
// 0, 1, 2, ... as the names of the list do, and there is a pair for every name.
template <typename Enum>
constexpr bool numberedAlike(std::initializer_list<std::pair<int, Enum>> pairs, size_t names) {
  int expected = 0;
  for (const auto& [number, value] : pairs) {
    if (number != expected || static_cast<int>(value) != expected) return false;
    ++expected;
  }
  return static_cast<size_t>(expected) == names;
}

static_assert(numberedAlike<ModuleKind>({{BRIXSIM_MODULE_DIGITAL, ModuleKind::kDigital},
                                         {BRIXSIM_MODULE_ANALOG_INPUT, ModuleKind::kAnalogInput},
                                         {BRIXSIM_MODULE_ANALOG_OUTPUT, ModuleKind::kAnalogOutput},
                                         {BRIXSIM_MODULE_COUNTER, ModuleKind::kCounter}},
                                        std::size(kModuleKindNames)),
              "BRIXSIM_MODULE_... numbers the kinds as ModuleKind and the names do");
static_assert(numberedAlike<ModuleFault>({{BRIXSIM_FAULT_NONE, ModuleFault::kNone},
                                          {BRIXSIM_FAULT_SILENCE, ModuleFault::kSilence},
                                          {BRIXSIM_FAULT_WRONG_ACK, ModuleFault::kWrongAck},
                                          {BRIXSIM_FAULT_BAD_CHECKSUM, ModuleFault::kBadChecksum},
                                          {BRIXSIM_FAULT_TRUNCATED, ModuleFault::kTruncated},
                                          {BRIXSIM_FAULT_OVER_LONG, ModuleFault::kOverLong},
                                          {BRIXSIM_FAULT_GARBAGE, ModuleFault::kGarbage}},
                                         std::size(kModuleFaultNames)),
              "BRIXSIM_FAULT_... numbers the faults as ModuleFault and the names do");
static_assert(numberedAlike<EepromFault>({{BRIXSIM_EEPROM_OK, EepromFault::kNone},
                                          {BRIXSIM_EEPROM_ABSENT, EepromFault::kAbsent},
                                          {BRIXSIM_EEPROM_DATA_STUCK_LOW,
                                           EepromFault::kDataStuckLow},
                                          {BRIXSIM_EEPROM_STAY_BUSY, EepromFault::kStayBusy}},
                                         std::size(kEepromFaultNames)),
              "BRIXSIM_EEPROM_... numbers the faults as EepromFault and the names do");
static_assert(numberedAlike<SerialNumberFault>({{BRIXSIM_SERIAL_OK, SerialNumberFault::kNone},
                                                {BRIXSIM_SERIAL_ABSENT, SerialNumberFault::kAbsent},
                                                {BRIXSIM_SERIAL_SHORTED,
                                                 SerialNumberFault::kShorted}},
                                               std::size(kSerialNumberFaultNames)),
              "BRIXSIM_SERIAL_... numbers the faults as SerialNumberFault and the names do");
static_assert(numberedAlike<int>({{BRIXSIM_REBOOT_NONE, 0},
                                  {BRIXSIM_REBOOT_BOARD_WATCHDOG, 1},
                                  {BRIXSIM_REBOOT_SUPERIO_WATCHDOG, 2},
                                  {BRIXSIM_REBOOT_REQUEST, 3}},
                                 std::size(kRebootCauseNames)),
              "a name for every BRIXSIM_REBOOT_...");

// True when value has a name in list (and so is a valid number for it).
constexpr bool names_Known(const NameList& list, int value) {
  return value >= 0 && static_cast<size_t>(value) < list.count;
}
