// The virtual controller's state as JSON, one document per part: what `brix --json` prints and
// what the front panel's API sends are the same documents, read through BrixSim.h. docs/brix.md
// and docs/panel.md describe the schema.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "BrixSim.h"

// The name of value in list (BRIXSIM_NAMES_...), "unknown" for a value without one.
std::string view_Name(int list, int value);
// Every name of list, in the order of their values.
std::vector<std::string> view_Names(int list);
// Every list: {"moduleKinds", "moduleFaults", "eepromFaults", "serialNumberFaults",
// "rebootCauses"}, each an array of names in the order of their values.
nlohmann::json view_NameLists();

// The module at address on line com (0: the SX module of slot address) with its kind's values
// and its fault; null when there is none.
nlohmann::json view_Module(int com, int address);

// The interrupt of every slot 0..7: enable and pending per trigger type, mask, arming and counts.
nlohmann::json view_Interrupts();
// The same for one slot, from registers and latches read once for all slots.
nlohmann::json view_SlotInterrupt(int slot, const BrixSimBackplaneState& backplane,
                                  const BrixSimInterruptState& interrupts);

// True when the Super I/O watchdog's config register (0x72) makes it count in seconds (else in
// minutes).
bool view_SuperioCountsSeconds(uint8_t config);
// Both watchdogs, the watchdog kernel requests and the clock that runs them ("real time" or
// "stepped", as brix sim status names it).
nlohmann::json view_Watchdogs();
// The reboot record: count, last cause by name, its time.
nlohmann::json view_Reboots();
// The faults of the EEPROM and the serial-number chip, by name.
nlohmann::json view_ChipFaults();
// The memory's size (0: absent) and the file that keeps it (null: none).
nlohmann::json view_Memory(int memory);
