// The module models answer in the shapes the library reads: each reply is read back with the
// library's own reply readers.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "BrixSDK_CE.h"
#include "module_models/io_module.h"
#include "module_models/module_line.h"
#include "protocol/reply_parse.h"

namespace {

// Checks the simulated modules against the library's own reply readers, so that models and library
// agree on the text that passes between them. The tests build a module, change its state, send
// command text to io_Answer and decode or compare the reply. The framing test goes through
// moduleline_Serve instead, which adds the carriage return, checksum, line settings and planted
// faults. The digital modules sit at address 0x21, hence the 21 in their commands, while the
// analog one keeps the default address, written 00.
IoModule digital(uint8_t inputs, uint8_t outputs) {
  IoModule m;
  m.address = 0x21;
  m.inputCount = inputs;
  m.outputCount = outputs;
  return m;
}

TEST(ModuleModels, LatchRepliesReadBackForEveryShape) {
  const struct {
    uint8_t inputs;
    uint8_t outputs;
  } shapes[] = {{4, 4}, {8, 8}, {16, 16}, {8, 0}, {16, 0}, {32, 0}, {0, 8}, {0, 16}};
  for (const auto& shape : shapes) {
    IoModule m = digital(shape.inputs, shape.outputs);
    // Shifting a 32-bit value by 32 is undefined, so the full width has its own branch; 8 inputs
    // give the mask 0xFF.
    const uint32_t inputMask = shape.inputs >= 32 ? 0xFFFFFFFFu : (1u << shape.inputs) - 1;
    io_SetInputs(m, 0x9ABCDEF1u & inputMask);
    m.outputs = 0x0000A5C3u & (shape.outputs >= 32 ? 0xFFFFFFFFu : (1u << shape.outputs) - 1);
    const auto reply = io_Answer(m, "$21L1");
    ASSERT_TRUE(reply);
    const auto latch = reply_ReadLatch(shape.inputs, shape.outputs, *reply);
    ASSERT_TRUE(latch && latch->written) << *reply;
    EXPECT_EQ(latch->values.inputs, m.latchedOn) << *reply;
    EXPECT_EQ(latch->values.outputs, m.outputs) << *reply;
  }
}

TEST(ModuleModels, DigitalReadsAndWrites) {
  IoModule m = digital(16, 16);
  EXPECT_EQ(io_Answer(m, "@211234"), ">");
  // B picks the upper eight outputs, 3 the channel among them and 01 the new state, so bit 8 + 3 =
  // 11 is set and 0x1234 becomes 0x1A34.
  EXPECT_EQ(io_Answer(m, "#21B301"), ">");  // output 11
  io_SetInputs(m, 0x00FF);
  const auto reply = io_Answer(m, "@21");
  ASSERT_TRUE(reply);
  const auto values = reply_ReadDIO(kRemoteFamily, 16, 16, *reply);
  ASSERT_TRUE(values);
  EXPECT_EQ(values->outputs, 0x1234u | (1u << 11));
  EXPECT_EQ(values->inputs, 0x00FFu);
  EXPECT_EQ(io_Answer(m, "@22"), std::nullopt);  // another address
  // A bad channel group at the right address is refused aloud with '?', unlike the silence for
  // another address.
  EXPECT_EQ(io_Answer(m, "#21E001"), "?21");
}

TEST(ModuleModels, AnalogRangesAndFormats) {
  IoModule ai;
  ai.kind = ModuleKind::kAnalogInput;
  ai.inputCount = 3;
  // One reading in range, one below it and one above it, in channel order.
  ai.analog = {1.5f, -20.0f, 20.0f};
  std::array<float, kMaxAnalogChannels> values{};
  const auto all = io_Answer(ai, "#00");
  ASSERT_TRUE(all);
  const auto read = reply_ReadAIAll(*all, values.data(), values.size());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->count, 3u);
  EXPECT_FLOAT_EQ(values[0], 1.5f);
  // The model sends an under-range marker in place of the number, and the all-channel reader turns
  // it into -9999.
  EXPECT_FLOAT_EQ(values[1], -9999.0f);
  EXPECT_EQ(read->code, KOR_ERR_UART_EXCEED_RANGE);
  EXPECT_EQ(reply_ReadAI(*io_Answer(ai, "#001")).code, KOR_ERR_UART_UNDER_RANGE);
  EXPECT_EQ(reply_ReadAI(*io_Answer(ai, "#002")).code, KOR_ERR_UART_EXCEED_RANGE);
  ai.rawFormat = true;
  EXPECT_EQ(io_Answer(ai, "#002"), ">7FFF");
  // Even in raw format the all-channel reply marks out-of-range channels with -0000 and +9999,
  // while the single read above gives 7FFF.
  EXPECT_EQ(
      io_Answer(ai, "#00"), ">" + [] {
        char text[8];
        std::snprintf(text, sizeof text, "%04X", io_RawReading(1.5f));
        return std::string(text);
      }() + "-0000+9999");
}

TEST(ModuleModels, FramingChecksumsSettingsAndFaults) {
  IoModule m = digital(8, 8);
  LineSettings settings;
  EXPECT_EQ(moduleline_Serve(m, "$21M", settings), "!21DIO\r");
  m.checksum = true;
  EXPECT_EQ(moduleline_Serve(m, "$21M", settings), "");  // no checksum digits
  // The checksum is computed over the command or reply text without the carriage return, which
  // follows it.
  EXPECT_EQ(moduleline_Serve(m, "$21M" + moduleline_Checksum("$21M"), settings),
            "!21DIO" + moduleline_Checksum("!21DIO") + "\r");
  m.checksum = false;
  LineSettings slow;
  // The module keeps its default settings, so a line at 9600 does not match and gets no answer.
  slow.baudRate = 9600;
  EXPECT_EQ(moduleline_Serve(m, "$21M", slow), "");
  const struct {
    ModuleFault fault;
    std::string bytes;
  } faults[] = {{ModuleFault::kSilence, ""},
                {ModuleFault::kWrongAck, ">21DIO\r"},
                {ModuleFault::kTruncated, "!21"},
                {ModuleFault::kGarbage, "\x15\x7F~%\r"}};
  for (const auto& test : faults) {
    // Checksums are off again by now, so the expected bytes show the fault alone; the truncated
    // reply also lacks its carriage return.
    m.fault = test.fault;
    EXPECT_EQ(moduleline_Serve(m, "$21M", settings), test.bytes) << static_cast<int>(test.fault);
  }
  m.fault = ModuleFault::kOverLong;
  EXPECT_GT(moduleline_Serve(m, "$21M", settings).size(), kAllChannelReplyRoom);
}

}  // namespace
