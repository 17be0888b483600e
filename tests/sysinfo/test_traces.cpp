// Waveform traces of the bit-banged lines, decoded by sigrok-cli's protocol decoders.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "BrixSDK_CE.h"
#include "support/sim_fixture.h"

namespace {

// Runs sigrok-cli on a VCD file with the given decoder arguments and returns its annotations,
// one a line without the decoder's name, keeping those that start with one of the prefixes.
std::string decode(const std::string& vcd, const std::string& decoders,
                   std::initializer_list<const char*> prefixes) {
  const std::string command = "sigrok-cli -I vcd -i '" + vcd + "' " + decoders + " 2>&1";
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char chunk[512];
    while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) {
      std::string line = chunk;
      const size_t colon = line.find(": ");
      if (colon != std::string::npos) line = line.substr(colon + 2);
      for (const char* prefix : prefixes) {
        if (line.rfind(prefix, 0) == 0) {
          output += line;
          break;
        }
      }
    }
    pclose(pipe);
  }
  return output;
}

class TraceTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    if (std::system("sigrok-cli --version > /dev/null 2>&1") != 0) {
      GTEST_SKIP() << "sigrok-cli is not installed";
    }
    path_ = ::testing::TempDir() + "brix_memid_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".vcd";
    ASSERT_EQ(brixsim_TraceStart(path_.c_str()), 1);
  }
  void TearDown() override {
    brixsim_TraceStop();
    std::remove(path_.c_str());
    SimTest::TearDown();
  }
  std::string path_;
};

TEST_F(TraceTest, EepromWriteAndReadDecodeToAddressesAndData) {
  const uint8_t value = 0x5A;
  ASSERT_EQ(kor_WriteMemory(0x1234, &value, 1, 1), 1);
  uint8_t back = 0;
  ASSERT_EQ(kor_ReadMemory(0x1234, &back, 1, 1), 1);
  brixsim_TraceStop();
  const std::string out = decode(path_, "-P i2c:scl=scl:sda=sda", {"Address", "Data"});
  // The write, then the read with its repeated start. Polling attempts that find the chip
  // still busy show as address writes without data in between.
  const std::string write = "Address write: 50\nData write: 12\nData write: 34\nData write: 5A\n";
  const std::string read =
      "Address write: 50\nData write: 12\nData write: 34\nAddress read: 50\nData read: 5A\n";
  const size_t at = out.find(write);
  EXPECT_NE(at, std::string::npos) << out.substr(0, 2000);
  EXPECT_NE(out.find(read, at == std::string::npos ? 0 : at + write.size()), std::string::npos)
      << out.substr(0, 2000);
}

TEST_F(TraceTest, SerialNumberReadDecodesToResetReadRomAndIdentity) {
  ASSERT_EQ(brixsim_SetSerialNumber("0123456789ABCD"), 1);
  char text[17];
  kor_GetSerialNumber(text);
  brixsim_TraceStop();
  const std::string out =
      decode(path_, "-P onewire_link:owr=ow,onewire_network -A onewire_network", {""});
  EXPECT_NE(out.find("Reset/presence: true"), std::string::npos) << out;
  EXPECT_NE(out.find("ROM command: 0x33 'Read ROM'"), std::string::npos) << out;
  EXPECT_NE(out.find("ROM: 0xe9cdab8967452301"), std::string::npos) << out;
}

}  // namespace
