// The module functions against a line that records every command it receives and answers each
// with a reply the test chose: which arguments never reach the line, and what the functions make
// of replies that no module model sends.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BrixSDK_CE.h"
#include "module_line_fixture.h"
#include "support/sim_fixture.h"

namespace {

// A test scripts a reply with Answer, calls the library on port_, and then judges the result, the
// last error and, for refused arguments, the list from Received. The handler given to
// ModuleLineFixture links the two sides: it appends the command to received_ and returns reply_. A
// reply stays in force until the next Answer, so it has to be set before the call that needs it.
// An empty received_ after a refused call shows that the argument check came before the sending.
constexpr int kCom = 43;
// The unified functions take a remote module as this base plus its address: module 255 is 4096 +
// 255 = 4351, and 4352 is the first number past the range.
constexpr int32_t kRemoteBase = 4096;
// No reply in these tests reads as 42, so finding this value afterwards means the read stored
// nothing. It is exact in a float, which makes the plain equality check reliable.
constexpr float kUntouched = 42.0f;

class ScriptedLineTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    // The handler keeps this and works on reply_ and received_ directly, so the line must not
    // outlive the fixture's members.
    line_ = std::make_unique<ModuleLineFixture>(
        kCom, [this](std::string_view command, const LineSettings&) -> std::string {
          received_.emplace_back(command);
          // Replies are scripted without their terminator: ">" goes out as ">\r". An empty reply_
          // is passed on as an empty string, without a lone carriage return.
          return reply_.empty() ? "" : reply_ + "\r";
        });
    port_ = uart_Open(line_->Config().c_str());
    // A fatal failure in SetUp makes the framework skip the test body but still run TearDown,
    // which then closes an invalid handle.
    ASSERT_NE(port_, KOR_INVALID_HANDLE);
    uart_SetTimeOut(port_, 60, 1);  // short waits when something does reach the line
  }

  void TearDown() override {
    uart_Close(port_);
    // Members are destroyed in reverse order, so received_ and reply_ would go before line_.
    // Ending the line here keeps its handler from running on strings that no longer exist.
    line_.reset();
    SimTest::TearDown();
  }

  // Takes the line's mutex because the handler reads reply_ too; a change without it could meet a
  // reply being built.
  void Answer(const std::string& reply) {
    std::lock_guard<std::mutex> guard(line_->mutex());
    reply_ = reply;
  }

  // Returns a copy made under the lock, so the comparison needs no lock. The list is not cleared
  // during a test: it covers everything the line heard since SetUp.
  std::vector<std::string> Received() {
    std::lock_guard<std::mutex> guard(line_->mutex());
    return received_;
  }

  std::unique_ptr<ModuleLineFixture> line_;
  std::string reply_;
  std::vector<std::string> received_;
  KOR_HANDLE port_ = KOR_INVALID_HANDLE;
};

// One remote operation, called directly at a module address and through the unified family.
struct RemoteCall {
  const char* name;
  // Takes the bare module address, 0 to 255, while unified takes the same module with kRemoteBase
  // added. The other arguments are fixed inside the lambdas, which leaves the address as the one
  // thing that varies.
  std::function<int32_t(KOR_HANDLE, int32_t)> direct;
  std::function<int32_t(KOR_HANDLE, int32_t)> unified;
};

// The other arguments are valid ones, so a refusal can be put down to the address. Mind the bit
// write when adding rows: tesk_WriteDOBit takes the channel before the output count,
// kor_WriteDOBit the count before the channel.
std::vector<RemoteCall> everyRemoteCall() {
  // Static storage lets the lambdas use these outputs without a capture and keeps them alive after
  // the function has returned. The rows share them, and no test looks at their values.
  static uint32_t u1;
  static uint32_t u2;
  static int32_t i1;
  static float f1;
  static std::array<float, 32> floats;
  static std::array<uint32_t, 32> raws;
  return {
      {"WriteDO", [](KOR_HANDLE p, int32_t a) { return tesk_WriteDO(p, a, 8, 0); },
       [](KOR_HANDLE p, int32_t a) { return kor_WriteDO(p, a, 8, 0); }},
      {"WriteDOBit", [](KOR_HANDLE p, int32_t a) { return tesk_WriteDOBit(p, a, 1, 8, 1); },
       [](KOR_HANDLE p, int32_t a) { return kor_WriteDOBit(p, a, 8, 1, 1); }},
      {"ReadDIO", [](KOR_HANDLE p, int32_t a) { return tesk_ReadDIO(p, a, 8, 8, &u1, &u2); },
       [](KOR_HANDLE p, int32_t a) { return kor_ReadDIO(p, a, 8, 8, &u1, &u2); }},
      {"ReadDI", [](KOR_HANDLE p, int32_t a) { return tesk_ReadDI(p, a, 8, &u1); },
       [](KOR_HANDLE p, int32_t a) { return kor_ReadDI(p, a, 8, &u1); }},
      {"ReadDO", [](KOR_HANDLE p, int32_t a) { return tesk_ReadDO(p, a, 8, &u1); },
       [](KOR_HANDLE p, int32_t a) { return kor_ReadDO(p, a, 8, &u1); }},
      {"ReadDIOLatch",
       [](KOR_HANDLE p, int32_t a) { return tesk_ReadDIOLatch(p, a, 8, 8, 1, &u1, &u2); },
       [](KOR_HANDLE p, int32_t a) { return kor_ReadDIOLatch(p, a, 8, 8, 1, &u1, &u2); }},
      {"ReadDILatch", [](KOR_HANDLE p, int32_t a) { return tesk_ReadDILatch(p, a, 8, 1, &u1); },
       [](KOR_HANDLE p, int32_t a) { return kor_ReadDILatch(p, a, 8, 1, &u1); }},
      {"ClearDIOLatch", [](KOR_HANDLE p, int32_t a) { return tesk_ClearDIOLatch(p, a); },
       [](KOR_HANDLE p, int32_t a) { return kor_ClearDIOLatch(p, a); }},
      {"ClearDILatch", [](KOR_HANDLE p, int32_t a) { return tesk_ClearDILatch(p, a); },
       [](KOR_HANDLE p, int32_t a) { return kor_ClearDILatch(p, a); }},
      {"ReadDICNT", [](KOR_HANDLE p, int32_t a) { return tesk_ReadDICNT(p, a, 1, 8, &u1); },
       [](KOR_HANDLE p, int32_t a) { return kor_ReadDICNT(p, a, 1, 8, &u1); }},
      {"ClearDICNT", [](KOR_HANDLE p, int32_t a) { return tesk_ClearDICNT(p, a, 1, 8); },
       [](KOR_HANDLE p, int32_t a) { return kor_ClearDICNT(p, a, 1, 8); }},
      {"WriteAO", [](KOR_HANDLE p, int32_t a) { return tesk_WriteAO(p, a, 1, 4, 1.0f); },
       [](KOR_HANDLE p, int32_t a) { return kor_WriteAO(p, a, 1, 4, 1.0f); }},
      {"ReadAO", [](KOR_HANDLE p, int32_t a) { return tesk_ReadAO(p, a, 1, 4, &f1); },
       [](KOR_HANDLE p, int32_t a) { return kor_ReadAO(p, a, 1, 4, &f1); }},
      {"ReadAI", [](KOR_HANDLE p, int32_t a) { return tesk_ReadAI(p, a, 1, 8, &f1); },
       [](KOR_HANDLE p, int32_t a) { return kor_ReadAI(p, a, 1, 8, &f1); }},
      {"ReadAIHex", [](KOR_HANDLE p, int32_t a) { return tesk_ReadAIHex(p, a, 1, 8, &u1); },
       [](KOR_HANDLE p, int32_t a) { return kor_ReadAIHex(p, a, 1, 8, &u1); }},
      {"ReadAIAll", [](KOR_HANDLE p, int32_t a) { return tesk_ReadAIAll(p, a, floats.data()); },
       [](KOR_HANDLE p, int32_t a) { return kor_ReadAIAll(p, a, floats.data()); }},
      {"ReadAIAllHex", [](KOR_HANDLE p, int32_t a) { return tesk_ReadAIAllHex(p, a, raws.data()); },
       [](KOR_HANDLE p, int32_t a) { return kor_ReadAIAllHex(p, a, raws.data()); }},
      {"ReadCNT", [](KOR_HANDLE p, int32_t a) { return tesk_ReadCNT(p, a, 1, &u1); },
       [](KOR_HANDLE p, int32_t a) { return kor_ReadCNT(p, a, 1, &u1); }},
      {"ClearCNT", [](KOR_HANDLE p, int32_t a) { return tesk_ClearCNT(p, a, 1); },
       [](KOR_HANDLE p, int32_t a) { return kor_ClearCNT(p, a, 1); }},
      {"ReadCNTOverflow",
       [](KOR_HANDLE p, int32_t a) { return tesk_ReadCNTOverflow(p, a, 1, &i1); },
       [](KOR_HANDLE p, int32_t a) { return kor_ReadCNTOverflow(p, a, 1, &i1); }},
  };
}

// "@100" would set all outputs of module 0x10 to 0, "@FFFFFFFF" switch on 24 outputs of 0xFF.
TEST_F(ScriptedLineTest, RemoteAddressesOutside0To255NeverReachTheLine) {
  // With a reply waiting, a command that did slip through would be recorded and answered instead
  // of running into the receive time-out.
  Answer(">");
  for (const RemoteCall& call : everyRemoteCall()) {
    for (int32_t address : {-1, 256, 0xFFF, INT_MIN}) {
      // The rounds expect the same code, so without clearing, the code of the round before would
      // satisfy the check.
      kor_ClearLastError();
      EXPECT_EQ(call.direct(port_, address), 0) << call.name << " " << address;
      EXPECT_EQ(kor_GetLastError(), KOR_ERR_IO_SLOT_RANGE) << call.name << " " << address;
    }
    // 4096 + 256 is 0x1100 and 4096 + 0x1000 is 0x2000: both end in the byte 00, so masking the
    // number instead of checking its range would address module 0.
    for (int32_t address : {kRemoteBase + 256, kRemoteBase + 0x1000, INT_MAX}) {
      kor_ClearLastError();
      EXPECT_EQ(call.unified(port_, address), 0) << call.name << " " << address;
      EXPECT_EQ(kor_GetLastError(), KOR_ERR_IO_SLOT_RANGE) << call.name << " " << address;
    }
  }
  // One check covers all 20 operations with their seven addresses, since the list has been growing
  // from the start of the test.
  EXPECT_EQ(Received(), std::vector<std::string>{});

  // The counter-check at the upper limit: 255 is accepted in both forms and gives the same text.
  // It also proves that the recorder works, without which the empty list above would mean little.
  // The results are ignored because ">" carries no input digits.
  uint32_t inputs = 0;
  tesk_ReadDI(port_, 255, 8, &inputs);
  kor_ReadDI(port_, kRemoteBase + 255, 8, &inputs);
  EXPECT_EQ(Received(), (std::vector<std::string>{"@FF", "@FF"}));
}

// Each of these would print a text of another command: "#01A101" sets output 1 of group A.
TEST_F(ScriptedLineTest, ChannelsTheirFieldCannotCarryNeverReachTheLine) {
  Answer(">");
  float value = 0;
  uint32_t count = 0;
  // The limit depends on the count passed along: an analog read with 8 channels has one hex digit
  // for the channel, with 16 channels two, so 0x100 is the first number too long for the second
  // form. The sx family writes one decimal digit, which 10 already exceeds.
  const struct {
    const char* what;
    std::function<int32_t()> call;
  } cases[] = {
      {"analog read, one hex digit", [&] { return tesk_ReadAI(port_, 1, 0xA101, 8, &value); }},
      {"analog read, two hex digits", [&] { return tesk_ReadAI(port_, 1, 0x100, 16, &value); }},
      {"sx analog read, one decimal digit", [&] { return korsx_ReadAI(port_, 1, 10, 8, &value); }},
      {"counter", [&] { return tesk_ReadCNT(port_, 1, 0xA1, &count); }},
      {"input counter", [&] { return tesk_ReadDICNT(port_, 1, 0xA101, 20, &count); }},
      {"read-back", [&] { return tesk_ReadAO(port_, 1, -1, 4, &value); }},
      {"bit write, group A", [&] { return korsx_WriteDOBit(port_, 1, 10, 8, 0); }},
      {"bit write, below group A", [&] { return tesk_WriteDOBit(port_, 1, -1, 32, 1); }},
      {"bit write, beyond group D", [&] { return tesk_WriteDOBit(port_, 1, 34, 32, 1); }},
      {"analog write", [&] { return tesk_WriteAO(port_, 3, 10, 4, 5.5f); }},
      {"unified counter clear", [&] { return kor_ClearCNT(port_, kRemoteBase + 1, 16); }},
  };
  for (const auto& test : cases) {
    kor_ClearLastError();
    EXPECT_EQ(test.call(), 0) << test.what;
    EXPECT_EQ(kor_GetLastError(), KOR_ERR_IO_CHANNEL_RANGE) << test.what;
  }
  EXPECT_EQ(Received(), std::vector<std::string>{});
}

// Only the decimal form is a number; the single, all-channel and read-back forms of both
// families fail on anything else and leave the caller's variable alone.
TEST_F(ScriptedLineTest, AnalogRepliesWithoutADecimalNumberFailInBothFamilies) {
  // This is 1e45 in plain digits. Its form is a proper decimal number, but a float ends near
  // 3.4e38, so the value cannot be stored.
  const std::string overflowing = "+1" + std::string(45, '0');
  const struct {
    const char* name;
    std::function<int32_t(KOR_HANDLE, float*)> call;
    const char* prefix;
  } reads[] = {
      {"korsx_ReadAI", [](KOR_HANDLE p, float* v) { return korsx_ReadAI(p, 1, 1, 8, v); }, ">"},
      {"tesk_ReadAI", [](KOR_HANDLE p, float* v) { return tesk_ReadAI(p, 1, 1, 8, v); }, ">"},
      {"korsx_ReadAIAll", [](KOR_HANDLE p, float* v) { return korsx_ReadAIAll(p, 1, v); }, ">"},
      {"tesk_ReadAIAll", [](KOR_HANDLE p, float* v) { return tesk_ReadAIAll(p, 1, v); }, ">"},
      {"korsx_ReadAO", [](KOR_HANDLE p, float* v) { return korsx_ReadAO(p, 1, 1, 4, v); }, "!00"},
      {"tesk_ReadAO", [](KOR_HANDLE p, float* v) { return tesk_ReadAO(p, 1, 1, 4, v); }, "!01"},
  };
  for (const auto& read : reads) {
    const bool allChannels = std::string(read.name).find("All") != std::string::npos;
    std::vector<std::string> texts = {"inf", "INF", "nan", "nan(1)", "--5.0", "+-5.0"};
    // In "+01.000+inf" the first field is good and the second is not. Since values[0] must stay
    // untouched even then, an all-channel read may store nothing until the whole reply has been
    // understood.
    if (allChannels) texts.insert(texts.end(), {"+01.000+inf", overflowing});
    for (const std::string& text : texts) {
      // The prefix is the valid lead of the reply for that function, for example "!01" for the
      // remote read-back, so the number text alone is to blame for the failure.
      Answer(read.prefix + text);
      std::array<float, 32> values;
      values.fill(kUntouched);
      kor_ClearLastError();
      EXPECT_EQ(read.call(port_, values.data()), 0) << read.name << " " << text;
      EXPECT_EQ(kor_GetLastError(), KOR_ERR_UART_RESPONSE) << read.name << " " << text;
      EXPECT_EQ(values[0], kUntouched) << read.name << " " << text;
    }
  }
  // The same line with decimal and raw readings: the reads succeed, without an array too.
  Answer(">+05.500-01.000");
  std::array<float, 32> values{};
  EXPECT_EQ(korsx_ReadAIAll(port_, 1, values.data()), 1);
  EXPECT_EQ(values[1], -1.0f);
  Answer(">0FA0+9999");
  // The call returns 1 and still leaves KOR_ERR_UART_EXCEED_RANGE behind, so the result alone does
  // not tell a caller that a channel was out of range.
  EXPECT_EQ(tesk_ReadAIAllHex(port_, 1, nullptr), 1);
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_UART_EXCEED_RANGE);
}

}  // namespace
