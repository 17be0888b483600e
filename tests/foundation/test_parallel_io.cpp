// Digital outputs and inputs of parallel-bus modules, with the output shadow.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "BrixSDK_CE.h"
#include "support/sim_fixture.h"

using Writes = std::vector<std::pair<uint16_t, uint8_t>>;

// Plugs the same module id into all eight slots, so the tests can use a slot each and differ only
// in port addresses. The expected ports follow 0x2000 + slot * 0x800 + byte offset; slot 2
// therefore starts at 0x3000 and slot 4 at 0x4000.
class ParallelIo : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    for (int slot = 0; slot < 8; ++slot) ASSERT_EQ(brixsim_PlugParallel(slot, 0x1E), 1);
  }
  // The shadow outlives controller resets; every test starts from outputs 0.
  void TearDown() override {
    // A count of 32 zeroes all four output bytes together with the shadow.
    for (int slot = 0; slot < 8; ++slot) _kor_WriteDO(slot, 32, 0);
    SimTest::TearDown();
  }
};

TEST_F(ParallelIo, WriteSpreadsTheValueLeastSignificantByteFirst) {
  StartLog();
  EXPECT_EQ(_kor_WriteDO(2, 16, 0x1234), 1);
  EXPECT_EQ(_kor_WriteDO(1, 32, 0xA1B2C3D4), 1);
  EXPECT_EQ(_kor_WriteDO(0, 7, 0x1FF), 1);  // 4..8 channels write one byte
  EXPECT_EQ(writesOf(Accesses()), (Writes{{0x3000, 0x34},
                                          {0x3001, 0x12},
                                          {0x2800, 0xD4},
                                          {0x2801, 0xC3},
                                          {0x2802, 0xB2},
                                          {0x2803, 0xA1},
                                          {0x2000, 0xFF}}));
  EXPECT_EQ(_kor_ReadDO(2, 0), 0x1234u);
  EXPECT_EQ(_kor_ReadDO(0, 99), 0x1FFu);  // the shadow keeps bits above the module's width
  EXPECT_EQ(brixsim_GetOutputs(1), 0xA1B2C3D4u);
}

TEST_F(ParallelIo, RefusedCountsAndSlotsWriteNothing) {
  // Puts a known value into the shadow before logging starts, so a refused call that still changed
  // the shadow would show in the final reads.
  ASSERT_EQ(_kor_WriteDO(3, 8, 0x42), 1);
  StartLog();
  for (int32_t count : {12, 24, 3, 0, -8, 33}) EXPECT_EQ(_kor_WriteDO(3, count, 0xFF), 0) << count;
  EXPECT_EQ(_kor_WriteDOBit(3, 12, 0, 1), 0);
  // 0xFF and -1 both have the low byte 255, so cutting the number to 8 bits does not bring them
  // into range.
  for (int32_t slot : {8, 0xFF, -1}) {
    EXPECT_EQ(_kor_WriteDO(slot, 8, 0xFF), 0) << slot;
    EXPECT_EQ(_kor_WriteDOBit(slot, 8, 0, 1), 0) << slot;
    EXPECT_EQ(_kor_ReadDO(slot, 8), 0u) << slot;
    EXPECT_EQ(_kor_ReadDI(slot, 8), 0u) << slot;
  }
  EXPECT_TRUE(Accesses().empty());
  EXPECT_EQ(_kor_ReadDO(3, 8), 0x42u);
  EXPECT_EQ(_kor_ReadDO(0x103, 8), 0x42u);  // slot numbers use their low 8 bits
}

TEST_F(ParallelIo, BitWritesStartFromTheShadow) {
  StartLog();
  EXPECT_EQ(_kor_WriteDOBit(4, 8, 3, 1), 1);
  // A state of 5 switches the bit on just as 1 does: 0x08 becomes 0x09.
  EXPECT_EQ(_kor_WriteDOBit(4, 8, 0, 5), 1);
  // The shadow becomes 0x1009 while the port gets its low byte, 0x09, again. Clearing bit 3 next
  // leaves 0x1001.
  EXPECT_EQ(_kor_WriteDOBit(4, 8, 12, 1), 1);  // above the width: only the shadow changes
  EXPECT_EQ(_kor_WriteDOBit(4, 8, 3, 0), 1);
  EXPECT_EQ(writesOf(Accesses()),
            (Writes{{0x4000, 0x08}, {0x4000, 0x09}, {0x4000, 0x09}, {0x4000, 0x01}}));
  EXPECT_EQ(_kor_ReadDO(4, 8), 0x1001u);
  for (int32_t bit : {32, -1, 1000}) EXPECT_EQ(_kor_WriteDOBit(4, 32, bit, 1), 0) << bit;
  EXPECT_EQ(_kor_ReadDO(4, 8), 0x1001u);
}

TEST_F(ParallelIo, InputsAreReadInvertedAndCutToTheWidth) {
  struct Case {
    int32_t count;
    uint32_t expected;
    std::vector<uint16_t> portsRead;
  };
  ASSERT_EQ(brixsim_SetInputs(5, 0x12345605), 1);  // offset 1 reads 0xFA
  // Input bytes start one above the slot base 0x4800 and are read from the highest down. A count
  // of 0 still reads one byte, a negative one reads none, and 17 already takes all four bytes
  // without cutting the result to 17 bits.
  const Case cases[] = {
      {0, 0x5, {0x4801}},
      {4, 0x5, {0x4801}},
      {8, 0x05, {0x4801}},
      {16, 0x5605, {0x4802, 0x4801}},
      {17, 0x12345605, {0x4804, 0x4803, 0x4802, 0x4801}},
      {-1, 0, {}},
  };
  for (const Case& c : cases) {
    StartLog();
    EXPECT_EQ(_kor_ReadDI(5, c.count), c.expected) << c.count;
    std::vector<uint16_t> ports;
    for (const BrixSimAccess& access : Accesses()) ports.push_back(access.port);
    EXPECT_EQ(ports, c.portsRead) << c.count;
  }
}

// The 32 bits share one shadow word, so a read-modify-write that is not exclusive could drop
// another thread's bit. The last round, 399, is odd and writes 1, hence the full mask at the end.
// The module outputs are compared too, because port writes in the wrong order could leave them
// behind a complete shadow.
TEST_F(ParallelIo, ConcurrentBitWritesToOneSlotLoseNoBit) {
  constexpr int kThreads = 16;
  constexpr int kRounds = 400;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      // Each thread owns bits t and t + 16 and toggles them; the last write leaves them on.
      for (int round = 0; round < kRounds; ++round) {
        const int32_t state = round % 2 == 0 ? 0 : 1;
        _kor_WriteDOBit(6, 32, t, state);
        _kor_WriteDOBit(6, 32, t + 16, state);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(_kor_ReadDO(6, 32), 0xFFFFFFFFu);
  EXPECT_EQ(brixsim_GetOutputs(6), 0xFFFFFFFFu);
}
