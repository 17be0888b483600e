// BrixSim.h: the served controller (being built).
#include "BrixSim.h"

const char* brixsim_ServedName(void) {
  return "";
}

const char* brixsim_ServeError(void) {
  return "";
}

const char* brixsim_ServedStatus(void) {
  return nullptr;
}

void brixsim_StopServing(void) {}
