// The benchmark's printed figures.
#pragma once

#include <string>

#include "figures.h"

struct Measured {
  std::string buildType;
  std::string served;  // the served controller's name
  Figures inProcess;   // ports, EEPROM and API latency on the process's own controller
  Figures attached;    // the same on the served one, and the tool path's latency
};

void report_Print(const Measured& measured);
