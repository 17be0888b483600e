// The name of a module model's kind (BRIXSIM_MODULE_...), as descriptions and JSON write it.
#pragma once

#include "BrixSim.h"

inline const char* modulekind_Name(int kind) {
  switch (kind) {
    case BRIXSIM_MODULE_DIGITAL:
      return "digital";
    case BRIXSIM_MODULE_ANALOG_INPUT:
      return "analog_input";
    case BRIXSIM_MODULE_ANALOG_OUTPUT:
      return "analog_output";
    case BRIXSIM_MODULE_COUNTER:
      return "counter";
    default:
      return "unknown";
  }
}
