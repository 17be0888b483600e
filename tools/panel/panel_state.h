// The controller as the page shows it: JSON sections read through BrixSim.h, one per part of
// the page, so that only the parts that changed are sent.
#pragma once

#include <nlohmann/json.hpp>

// What the state needs beyond BrixSim.h: the memories' change counts.
struct PanelFacts {
  unsigned long eepromVersion = 0;
  unsigned long sramVersion = 0;
};

// Every section: controller, slots, lines, watchdogs, reboots, identity, faults, memory, trace.
nlohmann::json panel_ReadState(const PanelFacts& facts);
