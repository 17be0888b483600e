// Judging and reading the replies of both families.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "BrixSDK_CE.h"
#include "protocol/reply_parse.h"

namespace {

const Family& sx = kSerialBusFamily;
const Family& remote = kRemoteFamily;

// For this operation a remote module has to answer '>', and its '!' is refused, while sx takes
// '!'. The family decides together with the operation.
constexpr Operation kWrite = operation_WriteOrClear(Accept::kGreater);
// With kOtherAck a refused reply stores a response error when it is the other acknowledgement, '>'
// in place of '!'; a '?' is refused without one.
constexpr Operation kLatch{Accept::kBang, Accept::kBang, RefusalCode::kOtherAck};
// With kAnything even a '?' stores the response error.
constexpr Operation kReadAO{Accept::kBang, Accept::kBang, RefusalCode::kAnything};

// The verdict answers two separate questions: may the reply be read, and should a response error
// be stored. A refusal without the second leaves an earlier code standing, as after an sx
// time-out, where the receive has already set its own; remote stores a response error there.
TEST(ReplyJudge, FamiliesDifferInAcceptanceAndCodes) {
  const struct {
    const char* what;
    const Family& family;
    Operation operation;
    // False stands for a time-out. An empty reply can also come with true, as in the last row, and
    // is refused as well.
    bool exchanged;
    const char* reply;
    bool accepted;
    bool code;
  } cases[] = {
      {"sx write takes '!'", sx, kWrite, true, "!", true, false},
      {"remote write refuses '!'", remote, kWrite, true, "!", false, true},
      {"remote write takes '>'", remote, kWrite, true, ">", true, false},
      {"sx time-out keeps the receive's code", sx, kWrite, false, "", false, false},
      {"remote time-out stores a response error", remote, kWrite, false, "", false, true},
      {"sx latch answered '>' stores", sx, kLatch, true, ">", false, true},
      {"sx latch answered garbage does not", sx, kLatch, true, "?", false, false},
      {"sx read-back refuses anything with a code", sx, kReadAO, true, "?", false, true},
      {"empty reply is refused", sx, kWrite, true, "", false, false},
  };
  for (const auto& test : cases) {
    const Verdict verdict = reply_Judge(test.family, test.operation, test.exchanged, test.reply);
    EXPECT_EQ(verdict.accepted, test.accepted) << test.what;
    EXPECT_EQ(verdict.storeResponseError, test.code) << test.what;
  }
}

// Outputs stand before inputs: >A55A with 8 and 8 gives outputs A5 and inputs 5A. A remote module
// with one input is read from character 4 if the reply reaches that far, so >000123 gives 12,
// while the short >1 gives 1. With sx the same count reads the first two digits, and >010 gives
// 01.
TEST(ReplyRead, DigitalInputsAndOutputs) {
  const struct {
    const Family& family;
    int32_t inputs;
    int32_t outputs;
    const char* reply;
    uint32_t in;
    uint32_t out;
  } cases[] = {
      {sx, 8, 8, ">A55A", 0x5A, 0xA5},      {sx, 0, 32, ">0000FFFF", 0, 0xFFFF},
      {sx, 32, 0, ">0001ABCD", 0x1ABCD, 0}, {remote, 16, 16, ">12345678", 0x5678, 0x1234},
      {remote, 24, 0, ">ABCDEF", 0xEF, 0},  // a side of 17..32 keeps its low byte
      {remote, 1, 0, ">000123", 0x12, 0},   // read from character 4
      {remote, 1, 0, ">1", 0x1, 0},         {sx, 1, 0, ">010", 0x01, 0},
  };
  for (const auto& test : cases) {
    const auto values = reply_ReadDIO(test.family, test.inputs, test.outputs, test.reply);
    // ASSERT ends the test here, before the lines below would dereference an empty optional.
    ASSERT_TRUE(values) << test.reply;
    EXPECT_EQ(values->inputs, test.in) << test.reply;
    EXPECT_EQ(values->outputs, test.out) << test.reply;
  }
  EXPECT_FALSE(reply_ReadDIO(sx, 8, 8, ">"));
  EXPECT_FALSE(reply_ReadDIO(sx, 8, 8, ">A5"));  // the inputs are missing
}

// Outputs come first here too, and a side of 4 still takes two digits: !0A05 gives A and 5. Digits
// left over are ignored, like the last 00 of !0F0300. Without inputs the outputs take all eight
// digits, even for a count of 8.
TEST(ReplyRead, Latches) {
  const struct {
    int32_t inputs;
    int32_t outputs;
    const char* reply;
    uint32_t in;
    uint32_t out;
  } cases[] = {
      {8, 8, "!0F0300", 0x03, 0x0F},      {4, 4, "!0A05", 0x5, 0xA},
      {8, 0, "!5A0000", 0x5A, 0},         {16, 0, "!5AA500", 0x5AA5, 0},
      {0, 8, "!12345678", 0, 0x12345678}, {16, 16, "!x1234ABCD", 0xABCD, 0x1234},
  };
  for (const auto& test : cases) {
    const auto latch = reply_ReadLatch(test.inputs, test.outputs, test.reply);
    ASSERT_TRUE(latch && latch->written) << test.reply;
    EXPECT_EQ(latch->values.inputs, test.in) << test.reply;
    EXPECT_EQ(latch->values.outputs, test.out) << test.reply;
  }
  // An empty optional refuses the reply; written being false accepts it but has no values to hand
  // on. A count of -1 leads to the second.
  const auto none = reply_ReadLatch(-1, 4, "!0A05");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->written);
  EXPECT_FALSE(reply_ReadLatch(4, 4, "!0A"));  // too short for its digits
}

TEST(ReplyRead, CountersAndOverflow) {
  EXPECT_EQ(reply_ReadDICNT("!01123"), 123u);
  EXPECT_FALSE(reply_ReadDICNT("!01"));
  // The length picks the base: eight digits are hexadecimal, the eleven of the next line decimal.
  // Read as hexadecimal, 4660 would come out as 18016.
  EXPECT_EQ(reply_ReadCNT(">0000ABCD"), 0xABCDu);
  EXPECT_EQ(reply_ReadCNT(">00000004660"), 4660u);
  EXPECT_FALSE(reply_ReadCNT(">"));
  // The number of characters after !01 picks the form: FFFF, with four, is hexadecimal, and
  // 000012, with six, is decimal 12 and not 0x12 = 18. Two characters match no form, so that reply
  // is accepted with nothing written.
  const struct {
    const char* reply;
    bool written;
    int32_t value;
  } overflow[] = {
      {"!011", true, 1}, {"!01FFFF", true, 0xFFFF}, {"!01000012", true, 12}, {"!0112", false, 0}};
  for (const auto& test : overflow) {
    const auto read = reply_ReadCNTOverflow(test.reply);
    ASSERT_TRUE(read) << test.reply;
    EXPECT_EQ(read->written, test.written) << test.reply;
    if (test.written) {
      EXPECT_EQ(read->value, test.value) << test.reply;
    }
  }
}

// A hexadecimal field holds digits only: a sign or a blank in front of them is no number.
TEST(ReplyRead, HexFieldsTakeNoSign) {
  // The strtoul family skips blanks and takes a sign, turning -1 into the largest unsigned value,
  // so the digits have to be checked before any such conversion.
  for (const char* reply : {">-1", "> 1", ">+1", ">-0001ABCD"}) {
    EXPECT_FALSE(reply_ReadCNT(reply)) << reply;
    EXPECT_FALSE(reply_ReadDIO(remote, 0, 32, reply)) << reply;
    EXPECT_FALSE(reply_ReadAIHex(reply).value) << reply;
    EXPECT_EQ(reply_ReadAIHex(reply).code, KOR_ERR_UART_RESPONSE) << reply;
  }
  // As long as the valid >A55A, so a check of the length alone would not refuse it.
  EXPECT_FALSE(reply_ReadDIO(sx, 8, 8, ">-1-1"));
  EXPECT_FALSE(reply_ReadLatch(0, 8, "!-1"));
  EXPECT_FALSE(reply_ReadCNTOverflow("!01-001"));
}

// Range markers are matched as text, not by value: -0000 means under range while -0000.0 is a
// plain reading, and +999.99 means exceeded while -999.99 does not. A marker yields both a number
// and a code, so a code alone does not mean that the value is missing.
TEST(ReplyRead, SingleAnalogReadingsAndTheirRanges) {
  const struct {
    const char* reply;
    bool hasValue;
    float value;
    uint32_t code;
  } cases[] = {
      {">+05.123", true, 5.123f, 0},
      {">-0000", true, -0.0f, KOR_ERR_UART_UNDER_RANGE},
      {">-0000.0", true, -0.0f, 0},
      {">+9999.9", true, 9999.9f, KOR_ERR_UART_EXCEED_RANGE},
      {">+999.99", true, 999.99f, KOR_ERR_UART_EXCEED_RANGE},
      {">-999.99", true, -999.99f, 0},
      {"!+5.000", true, 5.0f, 0},
      {"!+5.00000", false, 0, KOR_ERR_UART_RESPONSE},
      {">", false, 0, KOR_ERR_UART_RESPONSE},
  };
  for (const auto& test : cases) {
    const Reading<float> reading = reply_ReadAI(test.reply);
    EXPECT_EQ(reading.code, test.code) << test.reply;
    ASSERT_EQ(reading.value.has_value(), test.hasValue) << test.reply;
    if (test.hasValue) {
      EXPECT_FLOAT_EQ(*reading.value, test.value) << test.reply;
      // -0.0f equals 0.0f in a comparison, so the sign needs a check of its own.
      EXPECT_EQ(std::signbit(*reading.value), std::signbit(test.value)) << test.reply;
    }
  }
  // Raw readings have two spellings for each marker: 8000 or -0000 give 0x8000 with the
  // under-range code, 7FFF or +9999 give 0x7FFF with the exceeded code. The match is
  // case-sensitive, so 7fff is an ordinary reading.
  const struct {
    const char* reply;
    uint32_t value;
    uint32_t code;
  } raw[] = {{">0FA0", 0xFA0, 0},
             {">FFFF", 0xFFFF, 0},
             {">8000", 0x8000, KOR_ERR_UART_UNDER_RANGE},
             {">7FFF", 0x7FFF, KOR_ERR_UART_EXCEED_RANGE},
             {">7fff", 0x7FFF, 0},
             {">-0000", 0x8000, KOR_ERR_UART_UNDER_RANGE},
             {">+9999", 0x7FFF, KOR_ERR_UART_EXCEED_RANGE}};
  for (const auto& test : raw) {
    const Reading<uint32_t> reading = reply_ReadAIHex(test.reply);
    ASSERT_TRUE(reading.value) << test.reply;
    EXPECT_EQ(*reading.value, test.value) << test.reply;
    EXPECT_EQ(reading.code, test.code) << test.reply;
  }
  EXPECT_EQ(reply_ReadAO("!0105.500"), 5.5f);
  EXPECT_FALSE(reply_ReadAO("!01"));
}

// Only an optional sign, digits and an optional point with digits make a number; what follows
// them ends it.
TEST(ReplyRead, OnlyTheDecimalFormIsANumber) {
  // The rows mark where strtof would differ: it reads 1.5e3 as 1500 and accepts inf and nan, while
  // here the exponent is left unread and the words are refused.
  const struct {
    const char* data;
    std::optional<float> value;
  } cases[] = {
      {"5.", 5.0f},   {".5", 0.5f},  {"-.25", -0.25f}, {" +7", 7.0f},     {"1.5e3", 1.5f},
      {"2.5x", 2.5f}, {"inf", {}},   {"INF", {}},      {"-infinity", {}}, {"nan", {}},
      {"nan(1)", {}}, {"--5.0", {}}, {"+-5.0", {}},    {"-+5.0", {}},     {".", {}},
      {"+", {}},      {"e5", {}},
  };
  for (const auto& test : cases) {
    const std::string single = std::string(">") + test.data;
    const std::string readBack = std::string("!01") + test.data;
    // Both sides are optionals, so a missing number equals a missing number and needs no branch.
    EXPECT_EQ(reply_ReadAI(single).value, test.value) << single;
    EXPECT_EQ(reply_ReadAI(single).code, test.value ? 0 : KOR_ERR_UART_RESPONSE) << single;
    EXPECT_EQ(reply_ReadAO(readBack), test.value) << readBack;
  }
}

TEST(ReplyRead, AllChannelFieldsWithoutANumberRefuseTheReply) {
  std::array<float, kMaxAnalogChannels> out{};
  // 1 followed by 45 zeros is beyond the largest float, about 3.4e38. The good field after it does
  // not save the reply.
  const std::string overflowing = ">+1" + std::string(45, '0') + "+01.000";
  for (const std::string& reply : {std::string(">+01.000+inf"), std::string(">+01.000+-5.0"),
                                   std::string(">nan"), overflowing}) {
    EXPECT_FALSE(reply_ReadAIAll(reply, out.data(), out.size())) << reply;
  }
  // A value too small for a float is zero, not a missing number.
  const auto tiny = reply_ReadAIAll(">-0." + std::string(50, '0') + "1", out.data(), out.size());
  ASSERT_TRUE(tiny);
  ASSERT_EQ(tiny->count, 1u);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_TRUE(std::signbit(out[0]));

  std::array<uint32_t, kMaxAnalogChannels> raw{};
  EXPECT_FALSE(reply_ReadAIAllHex(">0FA0zzzz", raw.data(), raw.size()));
  EXPECT_FALSE(reply_ReadAIAllHex(">+05.123-01.000", raw.data(), raw.size()));  // engineering
}

// A sign or a blank starts the next field. The marker -0000 becomes -9999 here, though
// reply_ReadAI gives -0.0 for it, and the code covers the reply as a whole. A lone > counts as one
// field of 0.
TEST(ReplyRead, AllChannelEngineeringFields) {
  const struct {
    const char* reply;
    std::vector<float> values;
    uint32_t code;
  } cases[] = {
      {">+01.000-02.500+00.000", {1.0f, -2.5f, 0.0f}, 0},
      {">+01.000 02.500", {1.0f, 2.5f}, 0},
      {">-0000+05.000", {-9999.0f, 5.0f}, KOR_ERR_UART_UNDER_RANGE},
      {">+9999.9+01.000", {9999.9f, 1.0f}, KOR_ERR_UART_EXCEED_RANGE},
      {">", {0.0f}, 0},
  };
  for (const auto& test : cases) {
    std::array<float, kMaxAnalogChannels> out{};
    const auto read = reply_ReadAIAll(test.reply, out.data(), out.size());
    ASSERT_TRUE(read) << test.reply;
    EXPECT_EQ(read->code, test.code) << test.reply;
    // Has to hold before the loop, which indexes test.values by the returned count.
    ASSERT_EQ(read->count, test.values.size()) << test.reply;
    for (size_t i = 0; i < read->count; ++i) EXPECT_FLOAT_EQ(out[i], test.values[i]) << test.reply;
  }
}

TEST(ReplyRead, AllChannelReadsStopAtTheirElementBound) {
  std::string many = ">";
  for (int i = 0; i < 40; ++i) many += "+01.000";
  std::array<float, kMaxAnalogChannels + 1> out{};
  // A guard element past the bound: the fields all read as 1, so an overrun would replace the 42.
  out.back() = 42.0f;
  EXPECT_EQ(reply_ReadAIAll(many, out.data(), kMaxAnalogChannels)->count, kMaxAnalogChannels);
  EXPECT_EQ(out.back(), 42.0f);

  std::string raw = ">";
  for (int i = 0; i < 40; ++i) raw += "0FA0";
  std::array<uint32_t, kMaxAnalogChannels + 1> rawOut{};
  const auto read = reply_ReadAIAllHex(raw, rawOut.data(), kMaxAnalogChannels);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->count, kMaxAnalogChannels);
  // Here the guard is the initial 0, which a field of 0FA0 would overwrite.
  EXPECT_EQ(rawOut.back(), 0u);

  // Found by fuzzing: a bound of 0 wrote the first raw field anyway.
  uint32_t untouched = 7;
  const auto none = reply_ReadAIAllHex(">0FA0", &untouched, 0);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->count, 0u);
  EXPECT_EQ(untouched, 7u);
}

// A marker takes five characters and a plain field four, so the reader has to advance by what it
// found: 0FA0, +9999, FFFF. Steps of four would cut +999 and 9FFF instead.
TEST(ReplyRead, AllChannelRawFieldsAndMarkers) {
  std::array<uint32_t, kMaxAnalogChannels> out{};
  const auto read = reply_ReadAIAllHex(">0FA0+9999FFFF", out.data(), out.size());
  ASSERT_TRUE(read);
  ASSERT_EQ(read->count, 3u);
  EXPECT_EQ(out[0], 0xFA0u);
  EXPECT_EQ(out[1], 0x7FFFu);
  EXPECT_EQ(out[2], 0xFFFFu);
  // One marker among good fields sets the code for the whole reply, and the other values are still
  // delivered.
  EXPECT_EQ(read->code, KOR_ERR_UART_EXCEED_RANGE);
  const auto under = reply_ReadAIAllHex(">-00000FA0", out.data(), out.size());
  ASSERT_TRUE(under);
  EXPECT_EQ(under->code, KOR_ERR_UART_UNDER_RANGE);
  const auto plain = reply_ReadAIAllHex(">0FA0", out.data(), out.size());
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->code, 0u);
  const auto alone = reply_ReadAIAllHex(">", out.data(), out.size());
  ASSERT_TRUE(alone);
  // Unlike the engineering form, a lone > gives no raw fields at all.
  EXPECT_EQ(alone->count, 0u);
}

}  // namespace
