// Block access to SRAM and EEPROM through the public API, against the bit-level models.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "BrixSDK_CE.h"
#include "support/sim_fixture.h"

namespace {

// Checks the block read and write calls for SRAM and EEPROM from two sides: what the caller gets
// back, and what happened underneath. For the second, tests log port accesses with StartLog and
// Accesses, or reach into the simulated memories with peek and brixsim_PokeMemory, past the API
// under test. The later tests add chip faults, a disabled EEPROM, threads that compete for one
// block, and image files that carry contents over a reset.
constexpr uint32_t kSram = 0;
constexpr uint32_t kEeprom = 1;
constexpr uint32_t kSramSize = 0x80000;
constexpr uint32_t kEepromSize = 0x4000;

// The step of 7 makes neighbouring bytes differ, so a shifted or repeated byte shows up in a
// comparison. Values wrap at 256: seed 0x30 gives 0x30, 0x37, 0x3E, 0x45, and byte 256 equals byte
// 0 again.
std::vector<uint8_t> pattern(size_t length, uint8_t seed) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

// Reads the simulated chip directly, so a write is not judged by the API's own read. A refused
// peek fails the test but still returns the zero-filled vector.
std::vector<uint8_t> peek(int memory, uint32_t address, size_t length) {
  std::vector<uint8_t> bytes(length);
  EXPECT_EQ(brixsim_PeekMemory(memory, address, bytes.data(), length), 1);
  return bytes;
}

using MemoryApiTest = SimTest;

TEST_F(MemoryApiTest, BadTypeOrRangeFailsWithoutTouchingAnything) {
  // The wrapping rows catch a check made on a 32-bit sum: 0x10 + 0xFFFFFFF8 comes to 8 and 1 +
  // 0xFFFFFFFF to 0, both of which would look in range.
  struct Case {
    uint32_t address, length, type, error;
  } cases[] = {
      {0, kEepromSize + 1, kEeprom, KOR_ERR_EEPROM_ADDRESS},
      {kEepromSize, 1, kEeprom, KOR_ERR_EEPROM_ADDRESS},
      {kSramSize, 1, kSram, KOR_ERR_SRAM_ADDRESS},
      {0x10, 0xFFFFFFF8u, kEeprom, KOR_ERR_EEPROM_ADDRESS},  // address + length wraps
      {1, 0xFFFFFFFFu, kSram, KOR_ERR_SRAM_ADDRESS},
      {0, 4, 2, KOR_ERR_MEMORY_TYPE},
      {0, 0x100000, 0xFFFFFFFFu, KOR_ERR_MEMORY_TYPE},  // type checked before range
  };
  for (const Case& c : cases) {
    // Far shorter than most lengths in the table, so the calls must refuse before they use the
    // buffer. The 0xEE fill shows whether a refused read wrote into it.
    std::vector<uint8_t> buffer(16, 0xEE);
    StartLog();
    kor_ClearLastError();
    EXPECT_EQ(kor_ReadMemory(c.address, buffer.data(), c.length, c.type), 0);
    EXPECT_EQ(kor_GetLastError(), c.error);
    // Without this second clearing, the write could pass on the error code that the read left
    // behind.
    kor_ClearLastError();
    EXPECT_EQ(kor_WriteMemory(c.address, buffer.data(), c.length, c.type), 0);
    EXPECT_EQ(kor_GetLastError(), c.error);
    EXPECT_TRUE(Accesses().empty()) << std::hex << c.address << " " << c.length;
    EXPECT_EQ(buffer, std::vector<uint8_t>(16, 0xEE));
  }
}

// An address equal to the size is valid as long as the length is 0, and the null buffer is then
// accepted too.
TEST_F(MemoryApiTest, EmptyRangeAtTheEndSucceedsWithoutPortAccess) {
  StartLog();
  EXPECT_EQ(kor_WriteMemory(kSramSize, nullptr, 0, kSram), 1);
  EXPECT_EQ(kor_ReadMemory(kEepromSize, nullptr, 0, kEeprom), 1);
  EXPECT_TRUE(Accesses().empty());
}

TEST_F(MemoryApiTest, SizesAndSuccessKeepsTheLastError) {
  EXPECT_EQ(kor_GetMemorySize(kSram), 524288u);
  EXPECT_EQ(kor_GetMemorySize(kEeprom), 16384u);
  EXPECT_EQ(kor_GetMemorySize(2), 0u);
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_MEMORY_TYPE);
  uint8_t byte = 0;
  // Sets up the next two lines: this refusal records the EEPROM address error, and the successful
  // read after it must leave that code in place.
  EXPECT_EQ(kor_ReadMemory(0, &byte, 2 * kEepromSize, kEeprom), 0);
  EXPECT_EQ(kor_ReadMemory(0, &byte, 1, kEeprom), 1);
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_EEPROM_ADDRESS);
}

// SRAM is seen through a window of 0x800 bytes at port 0x7800, with the page number written to
// port 0x700F. Address 0x7FD is page 0, port 0x7FFD.
TEST_F(MemoryApiTest, SramSelectsThePageBeforeEveryByte) {
  const std::vector<uint8_t> data = pattern(6, 0x30);
  StartLog();
  ASSERT_EQ(kor_WriteMemory(0x7FD, data.data(), data.size(), kSram), 1);
  const auto writes = writesOf(Accesses());
  // Six bytes with two port writes each, the page and then the data. The page is written again
  // even when it has not changed.
  ASSERT_EQ(writes.size(), 12u);
  EXPECT_EQ(writes[0], std::make_pair(uint16_t{0x700F}, uint8_t{0}));
  EXPECT_EQ(writes[1], std::make_pair(uint16_t{0x7FFD}, data[0]));
  EXPECT_EQ(writes[6], std::make_pair(uint16_t{0x700F}, uint8_t{1}));  // 0x800: page 1
  EXPECT_EQ(writes[7], std::make_pair(uint16_t{0x7800}, data[3]));
  EXPECT_EQ(peek(BRIXSIM_MEMORY_SRAM, 0x7FD, 6), data);

  // A fresh log leaves out the writes above, so the one-byte read has to account for exactly two
  // accesses. The last address, 0x7FFFF, is page 255 at offset 0x7FF, hence port 0x7FFF.
  StartLog();
  uint8_t last = 0;
  ASSERT_EQ(kor_ReadMemory(kSramSize - 1, &last, 1, kSram), 1);
  const std::vector<BrixSimAccess> log = Accesses();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].port, 0x700F);
  EXPECT_EQ(log[0].value, 255);
  EXPECT_EQ(log[1].port, 0x7FFF);
}

TEST_F(MemoryApiTest, BlocksRoundTripThroughBothMemories) {
  const std::vector<uint8_t> data = pattern(300, 0x11);
  for (uint32_t type : {kSram, kEeprom}) {
    // Places the block so that its last byte is the last byte of the memory, for example 16384 -
    // 300 = 16084 in the EEPROM.
    const uint32_t address = type == kSram ? kSramSize - 300 : kEepromSize - 300;
    ASSERT_EQ(kor_WriteMemory(address, data.data(), data.size(), type), 1);
    std::vector<uint8_t> back(data.size());
    ASSERT_EQ(kor_ReadMemory(address, back.data(), back.size(), type), 1);
    EXPECT_EQ(back, data) << "type " << type;
    // The cast relies on the simulator numbering the two memories as the API numbers its types.
    EXPECT_EQ(peek(static_cast<int>(type), address, data.size()), data);
  }
}

TEST_F(MemoryApiTest, WholeEepromReads) {
  const std::vector<uint8_t> data = pattern(kEepromSize, 0x5A);
  // Filled behind the API's back, so the test depends on the read alone, in one call over the full
  // 16384 bytes.
  ASSERT_EQ(brixsim_PokeMemory(BRIXSIM_MEMORY_EEPROM, 0, data.data(), data.size()), 1);
  std::vector<uint8_t> back(kEepromSize);
  ASSERT_EQ(kor_ReadMemory(0, back.data(), kEepromSize, kEeprom), 1);
  EXPECT_EQ(back, data);
}

// A chip that never acknowledges, or a data line held low (where every acknowledge would seem
// given), fails the transfer, and the failure does not carry over into the next transfer once
// the chip answers again.
TEST_F(MemoryApiTest, UnacknowledgedTransfersFailAndTheNextStartsClean) {
  struct Case {
    int fault;
    const char* name;
  } cases[] = {{BRIXSIM_EEPROM_ABSENT, "absent"},
               {BRIXSIM_EEPROM_STAY_BUSY, "busy"},
               {BRIXSIM_EEPROM_DATA_STUCK_LOW, "data held low"}};
  const uint8_t data[4] = {1, 2, 3, 4};
  for (const Case& c : cases) {
    brixsim_SetEepromFault(c.fault);
    // 9 does not occur in the written data, so finding it in the first place after a failed read
    // shows that nothing was delivered there.
    uint8_t back[4] = {9, 9, 9, 9};
    kor_ClearLastError();
    EXPECT_EQ(kor_WriteMemory(0x20, data, 4, kEeprom), 0) << c.name;
    EXPECT_EQ(kor_GetLastError(), KOR_ERR_UNKNOWN) << c.name;
    kor_ClearLastError();
    EXPECT_EQ(kor_ReadMemory(0x20, back, 4, kEeprom), 0) << c.name;
    EXPECT_EQ(kor_GetLastError(), KOR_ERR_UNKNOWN) << c.name;
    EXPECT_EQ(back[0], 9) << c.name;

    // The checks above are EXPECTs, which do not leave the function, so the fault is lifted even
    // when one of them fails.
    brixsim_SetEepromFault(BRIXSIM_EEPROM_OK);
    EXPECT_EQ(kor_WriteMemory(0x20, data, 4, kEeprom), 1) << c.name;
    EXPECT_EQ(kor_ReadMemory(0x20, back, 4, kEeprom), 1) << c.name;
    EXPECT_EQ(std::vector<uint8_t>(back, back + 4), std::vector<uint8_t>(data, data + 4));
  }
}

TEST_F(MemoryApiTest, DisabledEepromDoesNotAnswer) {
  uint8_t byte = 0;
  kor_EnableEEPROM(0);
  EXPECT_EQ(kor_ReadMemory(0, &byte, 1, kEeprom), 0);
  kor_EnableEEPROM(1);
  EXPECT_EQ(kor_ReadMemory(0, &byte, 1, kEeprom), 1);
  EXPECT_EQ(byte, 0xFF);  // erased
}

// Writers fill one block with their own byte while a reader checks that it only ever sees a
// block of one writer: blocks of one memory never interleave.
TEST_F(MemoryApiTest, ConcurrentBlocksNeverInterleave) {
  struct Case {
    uint32_t type;
    size_t length;
    int rounds;
  } cases[] = {{kSram, 4096, 40}, {kEeprom, 24, 6}};
  for (const Case& c : cases) {
    // Gives the reader a uniform block to find if it runs before either writer. It is written
    // before any thread exists, because an ASSERT that returned past a running std::thread would
    // end the program.
    const std::vector<uint8_t> first(c.length, 0x11);
    ASSERT_EQ(kor_WriteMemory(0, first.data(), c.length, c.type), 1);
    std::atomic<bool> mixed{false};
    std::vector<std::thread> threads;
    // The fill is captured by value, since the loop variable is gone while the thread still runs.
    // The other captures are references and hold because the threads are joined inside this loop
    // body.
    for (uint8_t fill : {uint8_t{0xA5}, uint8_t{0x5A}}) {
      threads.emplace_back([&, fill] {
        const std::vector<uint8_t> block(c.length, fill);
        for (int round = 0; round < c.rounds; ++round) {
          EXPECT_EQ(kor_WriteMemory(0, block.data(), c.length, c.type), 1);
        }
      });
    }
    threads.emplace_back([&] {
      std::vector<uint8_t> seen(c.length);
      for (int round = 0; round < c.rounds; ++round) {
        EXPECT_EQ(kor_ReadMemory(0, seen.data(), c.length, c.type), 1);
        // Any byte unlike the first one means two writers' blocks were mixed. The flag can only go
        // from false to true, so later good rounds do not hide a bad one.
        for (uint8_t byte : seen) mixed = mixed || byte != seen[0];
      }
    });
    for (std::thread& thread : threads) thread.join();
    EXPECT_FALSE(mixed) << "type " << c.type;
  }
}

TEST_F(MemoryApiTest, ContentsSurviveAResetThroughTheirFiles) {
  const std::string dir = ::testing::TempDir();
  const std::string eepromFile = dir + "brix_memid_eeprom.bin";
  const std::string sramFile = dir + "brix_memid_sram.bin";
  // Images left by an earlier run would be loaded and could make the final comparison pass without
  // a save.
  std::remove(eepromFile.c_str());
  std::remove(sramFile.c_str());
  const std::string description =
      "[eeprom]\nfile = '" + eepromFile + "'\n[sram]\nfile = '" + sramFile + "'\n";
  Describe(description);
  const std::vector<uint8_t> data = pattern(32, 0x42);
  ASSERT_EQ(kor_WriteMemory(0x100, data.data(), data.size(), kEeprom), 1);
  ASSERT_EQ(kor_WriteMemory(0x40000, data.data(), data.size(), kSram), 1);

  Describe("");  // saves, then runs on memories without files
  std::vector<uint8_t> back(data.size());
  ASSERT_EQ(kor_ReadMemory(0x100, back.data(), back.size(), kEeprom), 1);
  // Proves that the contents are really gone from the running controller, so the match further
  // down must come from the files.
  EXPECT_NE(back, data);
  // Opening at the end makes tellg give the file's size: the image holds the whole memory, not
  // just the 32 bytes written.
  std::ifstream saved(eepromFile, std::ios::binary | std::ios::ate);
  EXPECT_EQ(saved.tellg(), std::streampos(kEepromSize));

  Describe(description);
  for (uint32_t type : {kEeprom, kSram}) {
    ASSERT_EQ(kor_ReadMemory(type == kEeprom ? 0x100 : 0x40000, back.data(), back.size(), type), 1);
    EXPECT_EQ(back, data) << "type " << type;
  }
  std::remove(eepromFile.c_str());
  std::remove(sramFile.c_str());
}

}  // namespace
