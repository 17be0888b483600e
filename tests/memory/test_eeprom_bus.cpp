// The EEPROM bus primitives and byte operations against the bit-level EEPROM model.
#include <gtest/gtest.h>

#include <algorithm>

#include "BrixSDK_CE.h"
#include "eeprom_lines.h"
#include "memory/eeprom_bus.h"
#include "support/sim_fixture.h"

namespace {

constexpr uint16_t kPortLines = 0xD800;
constexpr uint16_t kPortStrobe = 0xD8FF;
constexpr uint8_t kClockBit = 0x04;
constexpr uint8_t kDisableBit = 0x02;

class EepromBusTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    // Done here, so that the byte operations below show only their own bus sequences.
    eeprom_BeginTransfer();
    eeprom_FreeBus();
  }
  // The last byte written to 0xD800 in the log.
  static uint8_t LastLines(const std::vector<BrixSimAccess>& log) {
    uint8_t last = 0;
    for (const BrixSimAccess& access : log) {
      if (access.isWrite != 0 && access.port == kPortLines) last = access.value;
    }
    return last;
  }
};

TEST_F(EepromBusTest, RangeResultsComeBeforeAnyPortAccess) {
  struct Case {
    uint32_t block, offset;
    int32_t result;
  } cases[] = {{64, 0, kEepromBadBlock}, {0, 256, kEepromBadOffset}, {64, 256, kEepromBadBlock}};
  for (const Case& c : cases) {
    StartLog();
    EXPECT_EQ(eeprom_ReadByte(c.block, c.offset), c.result) << c.block << "/" << c.offset;
    EXPECT_TRUE(Accesses().empty());
  }
  StartLog();
  EXPECT_TRUE(eeprom_WriteByte(0x4000, 0x12));
  EXPECT_TRUE(Accesses().empty());
}

TEST_F(EepromBusTest, LastByteIsAddressedAsBlock63Offset255) {
  StartLog();
  ASSERT_TRUE(eeprom_WriteByte(0x3FFF, 0x5C));
  const std::vector<EepromTransaction> write = eepromlines_Decode(Accesses());
  ASSERT_EQ(write.size(), 1u);
  EXPECT_EQ(write[0].bytes, (std::vector<uint8_t>{0xA0, 0x3F, 0xFF, 0x5C}));
  EXPECT_EQ(eeprom_ReadByte(63, 255), 0x5C);
}

TEST_F(EepromBusTest, EveryStepWritesTheShadowToBothPorts) {
  StartLog();
  eeprom_SendByte(0xA5);
  const std::vector<BrixSimAccess> log = Accesses();
  EXPECT_EQ(eepromlines_ClockedLevels(log), (std::vector<int>{1, 0, 1, 0, 0, 1, 0, 1}));
  ASSERT_EQ(log.size(), 48u);  // 8 bits of three steps, two writes each
  for (size_t i = 0; i < log.size(); i += 2) {
    EXPECT_EQ(log[i].port, kPortLines);
    EXPECT_EQ(log[i + 1].port, kPortStrobe);
    EXPECT_EQ(log[i].value, log[i + 1].value);
  }
}

// With a chip that acknowledges everything the byte operations cost exactly the port accesses
// of their bus sequences.
TEST_F(EepromBusTest, ByteOperationsCostTheirExactBusSequence) {
  ASSERT_TRUE(eeprom_WriteByte(0x0100, 0x77));
  // Let the write cycle pass, so that the next polling succeeds at its first attempt.
  for (int i = 0; i < 600; ++i) brixsim_In(0x0000);
  struct Case {
    bool write;
    size_t writes, reads;
  } cases[] = {{false, 290, 12}, {true, 240, 4}};
  for (const Case& c : cases) {
    StartLog();
    if (c.write) {
      ASSERT_TRUE(eeprom_WriteByte(0x0101, 0x78));
    } else {
      ASSERT_EQ(eeprom_ReadByte(1, 0), 0x77);
    }
    const std::vector<BrixSimAccess> log = Accesses();
    const size_t reads = std::count_if(log.begin(), log.end(),
                                       [](const BrixSimAccess& a) { return a.isWrite == 0; });
    EXPECT_EQ(log.size() - reads, c.writes) << (c.write ? "write" : "read");
    EXPECT_EQ(reads, c.reads) << (c.write ? "write" : "read");
  }
}

// Freeing an idle bus reads the line once; a line held low is given up after the nine pulses
// that free any chip, without the start and stop.
TEST_F(EepromBusTest, FreeingTheBusReadsOnceOnAnIdleBusAndGivesUpOnALineHeldLow) {
  struct Case {
    int fault;
    bool freed;
    size_t writes, reads;
  } cases[] = {{BRIXSIM_EEPROM_OK, true, 10, 1}, {BRIXSIM_EEPROM_DATA_STUCK_LOW, false, 38, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    brixsim_SetEepromFault(c.fault);
    StartLog();
    EXPECT_EQ(eeprom_FreeBus(), c.freed);
    const std::vector<BrixSimAccess> log = Accesses();
    const size_t reads = std::count_if(log.begin(), log.end(),
                                       [](const BrixSimAccess& a) { return a.isWrite == 0; });
    EXPECT_EQ(log.size() - reads, c.writes);
    EXPECT_EQ(reads, c.reads);
  }
}

TEST_F(EepromBusTest, BusyChipIsPolledTenThousandTimes) {
  brixsim_SetEepromFault(BRIXSIM_EEPROM_STAY_BUSY);
  StartLog();
  EXPECT_EQ(eeprom_ReadByte(0, 0), kEepromNoAcknowledge);
  const std::vector<EepromTransaction> transactions = eepromlines_Decode(Accesses());
  const auto polls = std::count_if(transactions.begin(), transactions.end(), [](const auto& t) {
    return !t.bytes.empty() && t.bytes[0] == 0xA0;
  });
  EXPECT_EQ(polls, 10000);
}

TEST_F(EepromBusTest, MissingAcknowledgeLeavesTheClockHighUntilAStart) {
  brixsim_SetEepromFault(BRIXSIM_EEPROM_ABSENT);
  StartLog();
  eeprom_Start();
  eeprom_SendByte(0xA0);
  eeprom_ReadAck();
  eeprom_SendByte(0x00);  // runs without clock pulses
  EXPECT_NE(LastLines(Accesses()) & kClockBit, 0);
  StartLog();
  eeprom_Start();
  EXPECT_EQ(LastLines(Accesses()) & kClockBit, 0);
}

// Where a program may end in the middle of a transfer with the chip holding the data line low,
// where no start condition can be made: the next transfer frees the bus, which returns the chip
// to idle, and what the cut transfer was about is not written.
TEST_F(EepromBusTest, FreeingTheBusEndsATransferCutOffWhereTheChipHoldsTheLine) {
  constexpr uint32_t kZero = 0x0200;
  struct Case {
    const char* where;
    void (*cut)();
  } cases[] = {
      {"the acknowledge of the device address", [] { eeprom_SendByte(0xA0); }},
      {"the first bit of a read of a zero byte",
       [] {
         for (const uint8_t byte : {uint8_t{0xA0}, uint8_t{kZero >> 8}, uint8_t{0x00}}) {
           eeprom_SendByte(byte);
           eeprom_ReadAck();
         }
         eeprom_Start();
         eeprom_SendByte(0xA1);
         eeprom_ReadAck();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    ASSERT_TRUE(eeprom_WriteByte(kZero, 0x00));
    ASSERT_TRUE(eeprom_WriteByte(0x0300, 0x11));
    eeprom_WaitReady(0xA0);  // a start, the device address and its acknowledge
    eeprom_Stop();
    eeprom_Start();
    c.cut();
    eeprom_BeginTransfer();
    EXPECT_TRUE(eeprom_WriteByte(0x0300, 0x5A));
    EXPECT_EQ(eeprom_ReadByte(3, 0), 0x5A);
    EXPECT_EQ(eeprom_ReadByte(kZero >> 8, 0), 0x00);
  }
}

TEST_F(EepromBusTest, EnableChangesOnlyTheDisableBitWithOneWrite) {
  eeprom_SendByte(0x01);  // leaves drive enable and data high in the shadow
  struct Case {
    int32_t enable;
    bool disabled;
  } cases[] = {{0, true}, {5, false}, {0, true}, {1, false}};
  for (const Case& c : cases) {
    StartLog();
    kor_EnableEEPROM(c.enable);
    const std::vector<BrixSimAccess> log = Accesses();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].port, kPortLines);
    EXPECT_EQ(log[0].value & kDisableBit, c.disabled ? kDisableBit : 0);
    EXPECT_EQ(log[0].value & ~kDisableBit, 0x09);
  }
}

}  // namespace
