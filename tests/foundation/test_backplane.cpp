// Port access, slot addressing and the backplane registers, against the virtual controller.
#include <gtest/gtest.h>

#include "BrixSDK_CE.h"
#include "support/sim_fixture.h"

using Writes = std::vector<std::pair<uint16_t, uint8_t>>;

// Runs the port and backplane functions against a simulated controller and checks what they return
// or which port writes they cause. Tests of writes call StartLog first and then compare the log
// with an ordered list of port and value pairs, so a missing, extra or swapped write fails. Tests
// of inputs set the simulated hardware through a brixsim_ call before reading it through the
// library.
class Backplane : public SimTest {};

TEST_F(Backplane, SlotAddressRule) {
  struct Case {
    int32_t slot, offset, port;
  };
  // The cases fit 0x2000 + slot * 0x800 + offset with the slot's high bits dropped: 0x103 counts
  // as slot 3, giving 0x2000 + 0x1800 + 1 = 0x3801.
  for (const Case& c :
       {Case{0, 0, 0x2000}, Case{7, 4, 0x5804}, Case{0x103, 1, 0x3801}, Case{2, 0, 0x3000}}) {
    EXPECT_EQ(_kor_slot_addr(c.slot, c.offset), c.port) << c.slot << "," << c.offset;
  }
  EXPECT_EQ(_kor_get_slot_offset(2), 0x3000);
  EXPECT_EQ(_kor_get_base_address(), 0);
}

TEST_F(Backplane, PortFunctionsUseLowBitsOnly) {
  StartLog();
  _kor_outp(0x17006, 0x1FF);  // port cut to 16 bits, value to 8
  _kor_slot_outp(0x100, 3, 0x2A5);
  EXPECT_EQ(writesOf(Accesses()), (Writes{{0x7006, 0xFF}, {0x2003, 0xA5}}));
  EXPECT_EQ(_kor_inp(0x9999), 0xFF);  // an unmapped port reads a floating bus
}

TEST_F(Backplane, SlotCountFromSlotCode) {
  // Not simply code - 1: codes 0 and 1 both give 0, and code 7 gives 7 where code 6 gives 5.
  const int expected[8] = {0, 0, 1, 2, 3, 4, 5, 7};
  for (uint8_t code = 0; code < 8; ++code) {
    brixsim_SetSlotCode(code);
    EXPECT_EQ(kor_GetSlotCount(), expected[code]) << "code " << int(code);
  }
}

TEST_F(Backplane, VersionTextAndDipSwitch) {
  brixsim_SetBackplaneVersion(0x12);
  char text[16] = "";
  kor_GetBackplaneID(text);
  // The version byte appears in decimal as the third number: 0x12 is 18.
  EXPECT_STREQ(text, "1.0.18.0");
  brixsim_SetDipSwitch(0x0F);  // register reads 0xF0
  EXPECT_EQ(_kor_inp(0x7001), 0xF0);
  EXPECT_EQ(kor_GetDIPSwitch(), 0x0F);
}

TEST_F(Backplane, CommandsWriteTheirRegistersInOrder) {
  StartLog();
  kor_EnableRetrigger(0x5A);
  kor_EOI();
  kor_ResetBackplane();
  kor_ResetSystemToDefault();
  // Both reset functions must write this same sequence, hence the two inserts below.
  const Writes reset = {{0x7008, 0}, {0x7022, 0}, {0x7009, 0xFF}, {0x7003, 0xFF}, {0x7001, 0xFF}};
  Writes expected = {{0x7006, 0x5A}, {0x7003, 0xFF}};
  expected.insert(expected.end(), reset.begin(), reset.end());
  expected.insert(expected.end(), reset.begin(), reset.end());
  EXPECT_EQ(writesOf(Accesses()), expected);
}

TEST_F(Backplane, ChangeSlotWritesOneHotActiveLowMask) {
  struct Case {
    int32_t slot;
    uint8_t mask;
  };
  // The masks fit ~(1 << (slot & 31)) cut to 8 bits: slot 8 shifts the bit out and selects
  // nothing, while 32 wraps round to slot 0.
  for (const Case& c : {Case{0, 0xFE}, Case{3, 0xF7}, Case{7, 0x7F}, Case{8, 0xFF}, Case{31, 0xFF},
                        Case{32, 0xFE}, Case{-1, 0xFF}}) {
    kor_ChangeSlot(c.slot);
    BrixSimBackplaneState state;
    brixsim_GetBackplaneState(&state);
    EXPECT_EQ(state.slotSelect, c.mask) << "slot " << c.slot;
  }
}
