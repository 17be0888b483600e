// Command texts of both families, as the module sees them.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>

#include "BrixSDK_CE.h"
#include "protocol/command_format.h"

namespace {

using Builder = std::function<uint32_t(Command*)>;

// One row of a table: a label, a call that forms a command, and the exact text it must give. The
// row holds a call instead of plain arguments because the command_ functions take different
// parameters; wrapped as a Builder, each needs just the Command to fill.
struct FormatCase {
  const char* what;
  // The lambdas need no captures: sx and remote have namespace scope, and the other arguments are
  // written into each call.
  Builder build;
  // Compared with the std::string from formed(), so EXPECT_EQ compares characters; two char
  // pointers would be compared by address.
  const char* expected;
};

// The slot given with this family does not show in the text: a write to slot 5 starts with @00
// just as one to slot 1 does.
const Family& sx = kSerialBusFamily;
// Here the address is part of the text, as two hexadecimal digits: 10 becomes 0A, and 255 fills
// the field as FF.
const Family& remote = kRemoteFamily;

std::string formed(const Builder& build) {
  Command command;
  // EXPECT and not ASSERT, because ASSERT leaves the function with a bare return and so compiles
  // only where the return type is void. A refused build is reported here, and the caller still
  // compares the text under the row's label.
  EXPECT_EQ(build(&command), KOR_ERR_SUCCESS);
  return command.text;
}

// In the digital rows the output count sets the number of digits and the bits kept: 0xFF for 6
// outputs is masked to 3F, and 0x12345 for 12 is masked to 0x345 and sent as 0345. A remote count
// of 0 sends eight zeros. For a single output, channel / 8 picks the group letter and channel % 8
// the digit: 26 of 32 gives 3 and 2, so D2. With 8 outputs there is no such split, and channel 9
// stays A9.
TEST(CommandFormat, FormsTheTextOfEachOperation) {
  // In the analog rows the channel field follows family and count: sx writes one decimal digit, a
  // remote module of 8 channels one hexadecimal digit, one of 16 two digits (12 becomes 0C), and
  // counts of 1 and 24 send no channel. Output values keep three decimals; the forms for 4 outputs
  // and for 1 also pad to two integer digits, so 5.5 is +05.500 or 05.500. Zero tells the families
  // apart in the 4-output form: sx sends -00.000, remote +00.000.
  const FormatCase cases[] = {
      {"sx write 8 cut to its digits",
       [](Command* c) { return command_WriteDO(sx, 5, 8, 0x1A5, c); }, "@00A5"},
      {"sx write 4", [](Command* c) { return command_WriteDO(sx, 1, 4, 0x1F, c); }, "@00F"},
      {"sx write 16", [](Command* c) { return command_WriteDO(sx, 1, 16, 0x12345, c); }, "@002345"},
      {"sx write 32", [](Command* c) { return command_WriteDO(sx, 1, 32, 0xDEADBEEF, c); },
       "@00DEADBEEF"},
      {"remote write masks to 6", [](Command* c) { return command_WriteDO(remote, 2, 6, 0xFF, c); },
       "@023F"},
      {"remote write 12", [](Command* c) { return command_WriteDO(remote, 2, 12, 0x12345, c); },
       "@020345"},
      {"remote write 0", [](Command* c) { return command_WriteDO(remote, 2, 0, 0xFFFF, c); },
       "@0200000000"},
      {"remote write 40 keeps all",
       [](Command* c) { return command_WriteDO(remote, 2, 40, 0x80000001, c); }, "@0280000001"},
      {"remote bit group B", [](Command* c) { return command_WriteDOBit(remote, 1, 12, 16, 1, c); },
       "#01B401"},
      {"remote bit group D", [](Command* c) { return command_WriteDOBit(remote, 1, 26, 32, 1, c); },
       "#01D201"},
      {"bit of 8 stays in A", [](Command* c) { return command_WriteDOBit(remote, 1, 9, 8, 0, c); },
       "#01A900"},
      {"sx bit above 32 outputs",
       [](Command* c) { return command_WriteDOBit(sx, 3, 17, 40, 7, c); }, "#00C107"},
      {"sx bit group C of 32", [](Command* c) { return command_WriteDOBit(sx, 3, 20, 32, 1, c); },
       "#00C401"},
      {"sx read dio", [](Command* c) { return command_ReadDIO(sx, 4, 1, c); }, "@00"},
      {"remote read dio", [](Command* c) { return command_ReadDIO(remote, 10, 8, c); }, "@0A"},
      {"remote read one input", [](Command* c) { return command_ReadDIO(remote, 10, 1, c); },
       "@0ADI"},
      {"latch read", [](Command* c) { return command_ReadLatch(remote, 3, 1, c); }, "$03L1"},
      {"latch clear", [](Command* c) { return command_ClearLatch(sx, 3, c); }, "$00C"},
      {"input counter of 16", [](Command* c) { return command_ReadDICNT(remote, 1, 10, 16, c); },
       "#01A"},
      {"input counter of 20", [](Command* c) { return command_ReadDICNT(remote, 1, 10, 20, c); },
       "#010A"},
      {"input counter clear", [](Command* c) { return command_ClearDICNT(remote, 1, 10, 20, c); },
       "$01C0A"},
      {"sx analog read is decimal",
       [](Command* c) { return command_ReadAI(sx, 6, 7, 16, Digits::kUpper, c); }, "#007"},
      {"remote analog of 8",
       [](Command* c) { return command_ReadAI(remote, 2, 3, 8, Digits::kUpper, c); }, "#023"},
      {"remote analog of 16",
       [](Command* c) { return command_ReadAI(remote, 2, 12, 16, Digits::kUpper, c); }, "#020C"},
      {"remote analog of 1",
       [](Command* c) { return command_ReadAI(remote, 2, 0, 1, Digits::kUpper, c); }, "#02"},
      {"remote analog of 24",
       [](Command* c) { return command_ReadAI(remote, 2, 5, 24, Digits::kUpper, c); }, "#02"},
      {"remote raw is lower case",
       [](Command* c) { return command_ReadAI(remote, 10, 11, 8, Digits::kLower, c); }, "#0ab"},
      {"remote address 10",
       [](Command* c) { return command_ReadAI(remote, 10, 1, 8, Digits::kUpper, c); }, "#0A1"},
      {"sx all channels", [](Command* c) { return command_ReadAIAll(sx, 2, c); }, "#00"},
      {"remote all channels", [](Command* c) { return command_ReadAIAll(remote, 0x1F, c); }, "#1F"},
      {"sx ao signed +", [](Command* c) { return command_WriteAO(sx, 0, 1, 4, 5.5f, c); },
       "#001+05.500"},
      {"sx ao signed -", [](Command* c) { return command_WriteAO(sx, 0, 1, 4, -2.25f, c); },
       "#001-02.250"},
      {"sx ao zero is -", [](Command* c) { return command_WriteAO(sx, 0, 1, 4, 0.0f, c); },
       "#001-00.000"},
      {"sx ao of 2", [](Command* c) { return command_WriteAO(sx, 0, 1, 2, -5.0f, c); },
       "#001-5.000"},
      {"remote ao zero is +", [](Command* c) { return command_WriteAO(remote, 3, 1, 4, 0.0f, c); },
       "#031+00.000"},
      {"remote ao of 1", [](Command* c) { return command_WriteAO(remote, 3, 1, 1, 5.5f, c); },
       "#0305.500"},
      {"remote ao of 0", [](Command* c) { return command_WriteAO(remote, 3, 2, 0, 123.25f, c); },
       "#032123.250"},
      {"sx ao read back", [](Command* c) { return command_ReadAO(sx, 3, 1, 1, c); }, "$0061"},
      {"remote ao read back of 1", [](Command* c) { return command_ReadAO(remote, 3, 1, 1, c); },
       "$036"},
      {"remote ao read back", [](Command* c) { return command_ReadAO(remote, 3, 1, 4, c); },
       "$0361"},
      {"remote counter", [](Command* c) { return command_ReadCNT(remote, 1, 2, c); }, "#012"},
      {"sx counter 11", [](Command* c) { return command_ReadCNT(sx, 1, 11, c); }, "#00B"},
      {"counter clear", [](Command* c) { return command_ClearCNT(remote, 1, 2, c); }, "$0162"},
      {"overflow", [](Command* c) { return command_ReadCNTOverflow(remote, 1, 2, c); }, "$0172"},
      {"module name", [](Command* c) { return command_ReadName(remote, 0xAB, c); }, "$ABM"},
  };
  // A mismatch does not end the loop, so one run reports each row that differs.
  for (const FormatCase& test : cases) {
    EXPECT_EQ(formed(test.build), test.expected) << test.what;
  }
}

// A count or channel with no place in the command gives KOR_ERR_IO_CHANNEL_RANGE; an output value,
// bit state or latch selector out of range gives KOR_ERR_IO_VALUE_RANGE. Many of the limits are
// field widths: channel 16 needs two hexadecimal digits where a counter command has one, and bit
// state 150 needs three decimal digits where two are sent.
TEST(CommandFormat, RefusesWhatHasNoCommandOrDoesNotFitItsBuffer) {
  // The count can rule out a command by itself: an sx write of 12 or 0 outputs is refused, though
  // remote forms both. It also bounds the channel: with 8 outputs channel 9 still fits the single
  // digit after A, and 10 does not. Channel 34 of 40 gives 34 / 8 = 4, one group past D.
  const struct {
    const char* what;
    // NaN has its own row because it compares false with any bound, so a check that just asks
    // whether a value is too large lets it pass. INT_MIN cannot be negated in an int, and its
    // decimal text is 11 characters long.
    Builder build;
    uint32_t code;
  } cases[] = {
      {"sx write of 12 outputs", [](Command* c) { return command_WriteDO(sx, 1, 12, 1, c); },
       KOR_ERR_IO_CHANNEL_RANGE},
      {"sx write of 0 outputs", [](Command* c) { return command_WriteDO(sx, 1, 0, 1, c); },
       KOR_ERR_IO_CHANNEL_RANGE},
      {"remote bit of 33 outputs",
       [](Command* c) { return command_WriteDOBit(remote, 1, 1, 33, 1, c); },
       KOR_ERR_IO_CHANNEL_RANGE},
      {"ao of 1e10", [](Command* c) { return command_WriteAO(sx, 1, 1, 4, 1e10f, c); },
       KOR_ERR_IO_VALUE_RANGE},
      {"ao not a number", [](Command* c) { return command_WriteAO(remote, 1, 1, 4, NAN, c); },
       KOR_ERR_IO_VALUE_RANGE},
      {"ao infinite", [](Command* c) { return command_WriteAO(remote, 1, 1, 1, INFINITY, c); },
       KOR_ERR_IO_VALUE_RANGE},
      {"ao of -1e10 in the one-channel form",
       [](Command* c) { return command_WriteAO(remote, 1, 0, 1, -1e10f, c); },
       KOR_ERR_IO_VALUE_RANGE},
      {"ao of 1e11 in the two-channel form",
       [](Command* c) { return command_WriteAO(sx, 1, 1, 2, 1e11f, c); }, KOR_ERR_IO_VALUE_RANGE},
      {"negative channel", [](Command* c) { return command_ReadAO(remote, 1, -1, 4, c); },
       KOR_ERR_IO_CHANNEL_RANGE},
      {"bit channel below group A",
       [](Command* c) { return command_WriteDOBit(remote, 1, INT_MIN, 4, 1, c); },
       KOR_ERR_IO_CHANNEL_RANGE},
      {"bit channel 10 of 8 outputs",
       [](Command* c) { return command_WriteDOBit(sx, 1, 10, 8, 1, c); }, KOR_ERR_IO_CHANNEL_RANGE},
      {"bit channel beyond group D",
       [](Command* c) { return command_WriteDOBit(sx, 1, 34, 40, 1, c); },
       KOR_ERR_IO_CHANNEL_RANGE},
      {"counter channel 16", [](Command* c) { return command_ReadCNT(remote, 1, 16, c); },
       KOR_ERR_IO_CHANNEL_RANGE},
      {"clear channel 16", [](Command* c) { return command_ClearCNT(remote, 1, 16, c); },
       KOR_ERR_IO_CHANNEL_RANGE},
      {"overflow channel 16", [](Command* c) { return command_ReadCNTOverflow(sx, 1, 16, c); },
       KOR_ERR_IO_CHANNEL_RANGE},
      {"input counter of 16, channel 16",
       [](Command* c) { return command_ReadDICNT(remote, 1, 16, 16, c); },
       KOR_ERR_IO_CHANNEL_RANGE},
      {"input counter of 20, channel 256",
       [](Command* c) { return command_ClearDICNT(remote, 255, 256, 20, c); },
       KOR_ERR_IO_CHANNEL_RANGE},
      {"sx analog read, channel 10",
       [](Command* c) { return command_ReadAI(sx, 1, 10, 16, Digits::kUpper, c); },
       KOR_ERR_IO_CHANNEL_RANGE},
      {"remote analog of 8, channel 16",
       [](Command* c) { return command_ReadAI(remote, 1, 16, 8, Digits::kLower, c); },
       KOR_ERR_IO_CHANNEL_RANGE},
      {"remote analog of 16, channel 256",
       [](Command* c) { return command_ReadAI(remote, 1, 256, 16, Digits::kUpper, c); },
       KOR_ERR_IO_CHANNEL_RANGE},
      {"ao channel 10", [](Command* c) { return command_WriteAO(remote, 1, 10, 4, 1.0f, c); },
       KOR_ERR_IO_CHANNEL_RANGE},
      {"bit state 150", [](Command* c) { return command_WriteDOBit(remote, 1, 5, 8, 150, c); },
       KOR_ERR_IO_VALUE_RANGE},
      {"bit state -1", [](Command* c) { return command_WriteDOBit(sx, 1, 5, 8, -1, c); },
       KOR_ERR_IO_VALUE_RANGE},
      {"bit state INT_MIN",
       [](Command* c) { return command_WriteDOBit(remote, 255, 9, 8, INT_MIN, c); },
       KOR_ERR_IO_VALUE_RANGE},
      {"latch selector 12", [](Command* c) { return command_ReadLatch(remote, 1, 12, c); },
       KOR_ERR_IO_VALUE_RANGE},
      {"latch selector -1", [](Command* c) { return command_ReadLatch(sx, 1, -1, c); },
       KOR_ERR_IO_VALUE_RANGE},
  };
  for (const auto& test : cases) {
    // A new Command for each row keeps one row's text from reaching the next.
    Command command;
    // The returned code is all that is checked; what a refused call leaves in the Command is not
    // fixed by this test.
    EXPECT_EQ(test.build(&command), test.code) << test.what;
  }
}

// The near side of the limits refused above. Floats between 2^33 and 2^34 are 1024 apart, so the
// largest one below 10^10 is 10000000000 - 1024 = 9999998976. It has ten integer digits, while
// 1e10 has eleven and is refused.
TEST(CommandFormat, LargestValuesInsideTheirRangesStillFit) {
  // Padding sets a minimum width, so large values lengthen the text. The longest rows have 19
  // characters: 4 for #FF9, the sign, ten digits and .000. The buffer in Command must keep room
  // for them if it is ever resized. In the one-channel row the 9 after #FF is already the first
  // digit of the value, since that form sends no channel.
  const FormatCase cases[] = {
      {"largest value below 10^10, sign field",
       [](Command* c) { return command_WriteAO(sx, 1, 9, 4, -9999998976.0f, c); },
       "#009-9999998976.000"},
      {"largest value below 10^10, signed",
       [](Command* c) { return command_WriteAO(remote, 255, 9, 2, -9999998976.0f, c); },
       "#FF9-9999998976.000"},
      {"largest value below 10^10, one channel",
       [](Command* c) { return command_WriteAO(remote, 255, 0, 1, 9999998976.0f, c); },
       "#FF9999998976.000"},
      {"input counter of 20", [](Command* c) { return command_ReadDICNT(remote, 255, 255, 20, c); },
       "#FFFF"},
      {"input counter clear of 20",
       [](Command* c) { return command_ClearDICNT(remote, 255, 255, 20, c); }, "$FFCFF"},
      {"input counter of 16", [](Command* c) { return command_ReadDICNT(remote, 255, 15, 16, c); },
       "#FFF"},
      {"counter channel 15", [](Command* c) { return command_ReadCNT(remote, 255, 15, c); },
       "#FFF"},
      {"bit group D, field 7", [](Command* c) { return command_WriteDOBit(sx, 1, 31, 32, 1, c); },
       "#00D701"},
      {"bit state 99 as given",
       [](Command* c) { return command_WriteDOBit(remote, 255, 9, 8, 99, c); }, "#FFA999"},
      {"latch selector 9", [](Command* c) { return command_ReadLatch(remote, 255, 9, c); },
       "$FFL9"},
      {"sx analog read, channel 9",
       [](Command* c) { return command_ReadAI(sx, 1, 9, 16, Digits::kUpper, c); }, "#009"},
      {"remote analog of 16, channel 255",
       [](Command* c) { return command_ReadAI(remote, 255, 255, 16, Digits::kLower, c); }, "#ffff"},
  };
  for (const FormatCase& test : cases) {
    // formed() also expects success, so a limit set one step too low shows up here as a refusal.
    EXPECT_EQ(formed(test.build), test.expected) << test.what;
  }
}

}  // namespace
