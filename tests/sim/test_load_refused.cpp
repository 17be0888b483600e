// A process whose BRIX_SIM description is refused (ctest names a broken file): it runs a
// controller on which nothing answers, never another controller, and can tell why.
#include <gtest/gtest.h>

#include <string>

#include "BrixSDK_CE.h"
#include "BrixSim.h"

TEST(LoadRefused, TellsWhyTheDescriptionWasRefused) {
  const std::string error = brixsim_DescriptionError();
  EXPECT_NE(error.find("broken.toml: line 2: 'slot_code'"), std::string::npos) << error;
}

TEST(LoadRefused, NothingAnswersOnTheController) {
  EXPECT_EQ(kor_GetSlotCount(), 0);
  EXPECT_EQ(kor_ModuleExists(0, 0), 0);
  uint8_t byte = 0x12;
  EXPECT_EQ(kor_ReadMemory(0, &byte, 1, 1), 0);  // no EEPROM acknowledges
  ASSERT_EQ(kor_WriteMemory(0, &byte, 1, 0), 1);
  ASSERT_EQ(kor_ReadMemory(0, &byte, 1, 0), 1);
  EXPECT_EQ(byte, 0xFF);  // no SRAM keeps it
  char text[32] = {};
  EXPECT_EQ(brixsim_ReadRegistry("TAVREN", "BRIX_CE_OS_VERSION", text, sizeof text), 0);
  // The Super I/O chip would answer its identifier after the configuration key.
  for (uint8_t key : {0x87, 0x01, 0x55, 0x55}) _kor_outp(0x2E, key);
  _kor_outp(0x2E, 0x20);
  EXPECT_EQ(_kor_inp(0x2F), 0xFF);
  // Neither the default's SX line nor its remote line exists.
  EXPECT_EQ(brixsim_SerialPath(9, text, sizeof text), 0);
  EXPECT_EQ(brixsim_SerialPath(8, text, sizeof text), 0);
}
