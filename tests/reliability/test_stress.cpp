// Sixteen threads on one library: their last errors never mix, bit writes to one slot lose no
// bit, memory blocks never interleave, and the port table changes while other threads use
// their ports. Counts are sized so each test takes seconds at most under the thread sanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "BrixSDK_CE.h"
#include "BrixSim.h"
#include "serial/serial_fixture.h"

namespace {

constexpr int kThreads = 16;

// Runs body(thread) on kThreads threads at once and waits for all.
void onThreads(const std::function<void(int)>& body) {
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      body(t);
    });
  }
  for (std::thread& thread : threads) thread.join();
}

using Stress = SerialLineTest;

// Each thread fails its own kind of call and must read back its own code, never another's.
TEST_F(Stress, LastErrorsOfThreadsNeverMix) {
  struct Failure {
    std::function<void()> call;
    uint32_t code;
  };
  uint8_t byte = 0;
  const std::vector<Failure> failures = {
      {[&] { kor_ReadMemory(0, &byte, 1, 7); }, KOR_ERR_MEMORY_TYPE},
      {[&] { kor_ReadMemory(0xFFFFFFFF, &byte, 1, 0); }, KOR_ERR_SRAM_ADDRESS},
      {[&] { kor_WriteMemory(0xFFFFFFFF, &byte, 1, 1); }, KOR_ERR_EEPROM_ADDRESS},
      {[] { kor_SetWatchDogTime(0, 64); }, KOR_ERR_WDT_INVALID_VALUE},
      {[] { uart_Send(4242, "x"); }, KOR_ERR_UART_OPEN},
      {[] { kor_WriteDO(0, 9, 8, 1); }, KOR_ERR_IO_SLOT_RANGE},
      {[] { kor_UnregisterSlotInterrupt(7); }, KOR_ERR_SLOT_NOT_REGISTERED},
      {[] { kor_ReadDIO(0, 0, 8, 8, nullptr, nullptr); }, KOR_ERR_UNKNOWN_MODULE},
  };
  constexpr int kRounds = 300;
  std::atomic<int> mixed{0};
  onThreads([&](int t) {
    const Failure& failure = failures[t % failures.size()];
    const uint32_t own = 0x100000u * (t + 1);
    for (int round = 0; round < kRounds; ++round) {
      failure.call();
      if (kor_GetLastError() != failure.code) ++mixed;
      kor_SetLastError(own + round);
      if (kor_GetLastError() != own + static_cast<uint32_t>(round)) ++mixed;
    }
  });
  EXPECT_EQ(mixed.load(), 0);
}

// Every thread owns two output bits of one 32-output slot and checks the shadow after each of
// its writes: a bit another thread's read-modify-write took back counts as lost.
TEST_F(Stress, BitWritesToOneSlotLoseNoBit) {
  constexpr int32_t kSlot = 6;
  brixsim_PlugParallel(kSlot, 0x1E);  // 32 inputs, 32 outputs
  _kor_WriteDO(kSlot, 32, 0);
  constexpr int kRounds = 31250;  // a million writes in all
  std::atomic<int> lost{0};
  std::atomic<int> writes{0};
  onThreads([&](int t) {
    for (int round = 0; round < kRounds; ++round) {
      const int32_t state = round % 2;
      for (const int32_t bit : {t, t + 16}) {
        _kor_WriteDOBit(kSlot, 32, bit, state);
        ++writes;
        const uint32_t mask = 1u << bit;
        if (((_kor_ReadDO(kSlot, 32) & mask) != 0) != (state != 0)) ++lost;
      }
    }
  });
  EXPECT_EQ(writes.load(), kThreads * kRounds * 2);
  EXPECT_EQ(lost.load(), 0);
  // The last write of every bit set it; the module saw the same.
  EXPECT_EQ(_kor_ReadDO(kSlot, 32), 0xFFFFFFFFu);
  EXPECT_EQ(brixsim_GetOutputs(kSlot), 0xFFFFFFFFu);
}

// Every thread writes the same block with its own pattern and reads the block back: a block
// is always one thread's pattern from first to last byte.
TEST_F(Stress, MemoryBlocksOfThreadsNeverInterleave) {
  struct Memory {
    uint32_t type;
    uint32_t length;
    int rounds;
  };
  for (const Memory& memory : {Memory{0, 512, 20}, Memory{1, 16, 2}}) {
    SCOPED_TRACE(memory.type);
    std::atomic<int> mixed{0};
    std::atomic<int> failed{0};
    onThreads([&](int t) {
      // Pattern of thread t: byte i is t * 16 + i % 16, so a block of two threads shows.
      std::vector<uint8_t> block(memory.length);
      for (uint32_t i = 0; i < memory.length; ++i) block[i] = static_cast<uint8_t>(t * 16 + i % 16);
      std::vector<uint8_t> seen(memory.length);
      for (int round = 0; round < memory.rounds; ++round) {
        if (kor_WriteMemory(64, block.data(), memory.length, memory.type) != 1) ++failed;
        if (kor_ReadMemory(64, seen.data(), memory.length, memory.type) != 1) ++failed;
        const uint8_t owner = seen[0] / 16;
        for (uint32_t i = 0; i < memory.length; ++i) {
          if (seen[i] != static_cast<uint8_t>(owner * 16 + i % 16)) {
            ++mixed;
            break;
          }
        }
      }
    });
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(mixed.load(), 0);
  }
}

// Half the threads exchange commands on ports of their own while the other half open and close
// ports, which inserts and removes records in the same table.
TEST_F(Stress, PortTableChangesWhileOtherThreadsSend) {
  constexpr int kFirstCom = 20;
  for (int t = 0; t < kThreads; ++t) AddLine(kFirstCom + t);
  std::vector<KOR_HANDLE> ports(kThreads, KOR_INVALID_HANDLE);
  for (int t = 0; t < kThreads / 2; ++t) {
    const std::string config = "COM" + std::to_string(kFirstCom + t) + ",115200,N,8,1";
    ports[t] = Open(config.c_str());
    Script({"ping" + std::to_string(t) + "\r", "pong" + std::to_string(t) + "\r"}, kFirstCom + t);
  }
  constexpr int kExchanges = 30;
  constexpr int kOpens = 60;
  std::atomic<int> wrong{0};
  onThreads([&](int t) {
    if (t < kThreads / 2) {
      const std::string command = "ping" + std::to_string(t);
      const std::string expected = "pong" + std::to_string(t);
      char reply[kReplySize];
      for (int i = 0; i < kExchanges; ++i) {
        if (uart_SendCmd(ports[t], command.c_str(), reply) != 1 || expected != reply) ++wrong;
      }
    } else {
      const std::string config = "COM" + std::to_string(kFirstCom + t) + ",9600,E,7,1";
      for (int i = 0; i < kOpens; ++i) {
        const KOR_HANDLE port = uart_Open(config.c_str());
        if (port == KOR_INVALID_HANDLE || uart_EnableCheckSum(port, i % 2) != 1 ||
            uart_Close(port) != 1) {
          ++wrong;
        }
      }
    }
  });
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
