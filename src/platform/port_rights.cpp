/*
 * Prints a fixed notice to stderr and keeps no state.
 */
#include "platform/port_rights.h"

#include <cstdio>

// Each call prints again; callers limit repeats.
void portrights_ReportNone() {
  std::fprintf(stderr,
               "BrixSDK_CE: this build has no port instructions; calls that need the hardware "
               "fail\n");
}
