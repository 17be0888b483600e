// Module presence, type codes and names from the backplane and the module catalogue.
#include <gtest/gtest.h>

#include <string>

#include "BrixSDK_CE.h"
#include "support/sim_fixture.h"

// Plugs module ids into simulated slots and checks what the SDK reports for them: the name and the
// number returned with it, the type code, and presence. One helper plugs an id, the other turns
// the filled name buffer into a string, so that a case compares name and result from a single
// call. The later tests cover the limits: how the slot count bounds the name and type queries, and
// when a presence query leaves the ports alone.
class Identification : public SimTest {
 protected:
  void Plug(int slot, uint8_t id) { ASSERT_EQ(brixsim_PlugParallel(slot, id), 1); }
  std::string NameOf(int slot, int32_t* result) {
    char name[32];
    // The fill makes unwritten characters visible: the empty name expected for an empty slot
    // passes only if the call itself stores a terminating zero.
    std::fill(std::begin(name), std::end(name), '#');
    *result = kor_GetModuleName(slot, name);
    return name;
  }
};

TEST_F(Identification, NamesCarryModelNumberAndSuffix) {
  struct Case {
    uint8_t id;
    int32_t model;
    const char* name;
    int32_t type;
  };
  const Case cases[] = {
      {0x03, 1, "7101H", 0x80},   {0x07, 1, "7101MP", 0x80}, {0x08, 1, "7101LP", 0x80},
      {0x09, 1, "7101C", 0x80},   {0x52, 6, "7106F", 0x80},  {0x0F, 6, "7106", 0x80},
      {0x14, 11, "7111", 0xC0},   {0x2C, 29, "7129", 0xE3},  {0x17, 14, "7114", 0xC3},
      {0x01, 0xFF, "7355", 0x40},  // not in the catalogue: unknown model, no suffix
  };
  for (const Case& c : cases) {
    Plug(0, c.id);
    int32_t result = 0;
    EXPECT_EQ(NameOf(0, &result), c.name) << std::hex << int(c.id);
    EXPECT_EQ(result, c.model) << std::hex << int(c.id);
    EXPECT_EQ(kor_GetModuleType(0), c.type) << std::hex << int(c.id);
  }
}

TEST_F(Identification, SerialBusModuleIsNamedSxModule) {
  Describe("[[slots]]\nslot = 1\nmodule = \"sx\"\n");
  int32_t result = 0;
  EXPECT_EQ(NameOf(1, &result), "SX Module");
  EXPECT_EQ(result, 0xFF);
  EXPECT_EQ(kor_GetModuleType(1), 0x40);
}

TEST_F(Identification, EmptySlotGivesEmptyNameAndZero) {
  ASSERT_EQ(brixsim_Unplug(3), 1);
  // Starts at -1 so that the 0 expected below must come from the call.
  int32_t result = -1;
  EXPECT_EQ(NameOf(3, &result), "");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(kor_GetModuleType(3), 0);
  EXPECT_EQ(kor_ModuleExists(0, 3), 0);
}

TEST_F(Identification, SlotRangeFollowsTheSlotCount) {
  Plug(7, 0x03);
  brixsim_SetSlotCode(7);  // slot count 7
  int32_t result = 0;
  EXPECT_EQ(NameOf(7, &result), "7101H");  // the name accepts slot == count
  EXPECT_EQ(kor_GetModuleType(7), 0);      // the type refuses it
  EXPECT_EQ(NameOf(8, &result), "Invalid slot");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(NameOf(0x107, &result), "7101H");  // only the low 8 bits count
  brixsim_SetSlotCode(3);                      // slot count 2
  EXPECT_EQ(NameOf(3, &result), "Invalid slot");
}

TEST_F(Identification, PresenceFromThePresenceRegister) {
  Describe("[[slots]]\nslot = 1\nmodule = \"parallel\"\nid = 0x03\n");
  // Presence bits are active low: 0xFD is 1111 1101, so bit 1 alone, for the plugged slot 1, reads
  // as present.
  EXPECT_EQ(_kor_inp(0x7004), 0xFD);
  EXPECT_EQ(kor_ModuleExists(0, 1), 1);
  EXPECT_EQ(kor_ModuleExists(0, 0), 0);
  StartLog();
  EXPECT_EQ(kor_ModuleExists(0, 8), 0);  // no presence bit above slot 7: no port is read
  EXPECT_EQ(kor_ModuleExists(0, -1), 0);
  EXPECT_TRUE(Accesses().empty());
}
