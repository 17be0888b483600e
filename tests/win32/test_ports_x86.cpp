// The x86 port backend on a system that refuses port instructions to programs (desktop Windows,
// Wine): the refusal is caught once, reads give 0xFF and writes are dropped, nothing crashes.
// Runs with BRIX_PORTS=x86.
#include <gtest/gtest.h>

#include "BrixSDK_CE.h"

TEST(PortsX86, RefusedInstructionsAreDroppedWithoutACrash) {
  _kor_outp(0x7002, 0x01);
  EXPECT_EQ(_kor_inp(0x7000), 0xFF);
  EXPECT_EQ(_kor_slot_inp(0, 0), 0xFF);
}
