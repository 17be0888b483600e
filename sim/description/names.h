// The one table of names for BrixSim.h's numbers: module kinds, faults and reboot causes, as
// descriptions write them and brix and the front panel show them (through brixsim_Name). Every
// place that casts one of those numbers to a model's enum includes this header, so that the
// checks below guard the cast.
#pragma once

#include <cstddef>
#include <string_view>

#include "BrixSim.h"
#include "description/description.h"
#include "module_models/io_module.h"

struct NameList {
  const std::string_view* names;  // indexed by value: each a whole literal, so data() is terminated
  size_t count;
};

constexpr std::string_view kModuleKindNames[] = {"digital", "analog_input", "analog_output",
                                                 "counter"};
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

// The lists follow BrixSim.h's numbers, and the models' enums number alike.
static_assert(std::size(kModuleKindNames) == BRIXSIM_MODULE_COUNTER + 1 &&
                  BRIXSIM_MODULE_DIGITAL == static_cast<int>(ModuleKind::kDigital) &&
                  BRIXSIM_MODULE_ANALOG_INPUT == static_cast<int>(ModuleKind::kAnalogInput) &&
                  BRIXSIM_MODULE_ANALOG_OUTPUT == static_cast<int>(ModuleKind::kAnalogOutput) &&
                  BRIXSIM_MODULE_COUNTER == static_cast<int>(ModuleKind::kCounter),
              "BRIXSIM_MODULE_... numbers the kinds as ModuleKind does");
static_assert(std::size(kModuleFaultNames) == BRIXSIM_FAULT_GARBAGE + 1 &&
                  BRIXSIM_FAULT_NONE == static_cast<int>(ModuleFault::kNone) &&
                  BRIXSIM_FAULT_SILENCE == static_cast<int>(ModuleFault::kSilence) &&
                  BRIXSIM_FAULT_WRONG_ACK == static_cast<int>(ModuleFault::kWrongAck) &&
                  BRIXSIM_FAULT_BAD_CHECKSUM == static_cast<int>(ModuleFault::kBadChecksum) &&
                  BRIXSIM_FAULT_TRUNCATED == static_cast<int>(ModuleFault::kTruncated) &&
                  BRIXSIM_FAULT_OVER_LONG == static_cast<int>(ModuleFault::kOverLong) &&
                  BRIXSIM_FAULT_GARBAGE == static_cast<int>(ModuleFault::kGarbage),
              "BRIXSIM_FAULT_... numbers the faults as ModuleFault does");
static_assert(std::size(kEepromFaultNames) == BRIXSIM_EEPROM_STAY_BUSY + 1 &&
                  BRIXSIM_EEPROM_OK == static_cast<int>(EepromFault::kNone) &&
                  BRIXSIM_EEPROM_ABSENT == static_cast<int>(EepromFault::kAbsent) &&
                  BRIXSIM_EEPROM_DATA_STUCK_LOW == static_cast<int>(EepromFault::kDataStuckLow) &&
                  BRIXSIM_EEPROM_STAY_BUSY == static_cast<int>(EepromFault::kStayBusy),
              "BRIXSIM_EEPROM_... numbers the faults as EepromFault does");
static_assert(std::size(kSerialNumberFaultNames) == BRIXSIM_SERIAL_SHORTED + 1 &&
                  BRIXSIM_SERIAL_OK == static_cast<int>(SerialNumberFault::kNone) &&
                  BRIXSIM_SERIAL_ABSENT == static_cast<int>(SerialNumberFault::kAbsent) &&
                  BRIXSIM_SERIAL_SHORTED == static_cast<int>(SerialNumberFault::kShorted),
              "BRIXSIM_SERIAL_... numbers the faults as SerialNumberFault does");
static_assert(std::size(kRebootCauseNames) == BRIXSIM_REBOOT_REQUEST + 1 &&
                  BRIXSIM_REBOOT_NONE == 0 && BRIXSIM_REBOOT_BOARD_WATCHDOG == 1 &&
                  BRIXSIM_REBOOT_SUPERIO_WATCHDOG == 2,
              "a name for every BRIXSIM_REBOOT_...");

// True when value has a name in list (and so is a valid number for it).
constexpr bool names_Known(const NameList& list, int value) {
  return value >= 0 && static_cast<size_t>(value) < list.count;
}
