// The decoding of the instructions brix sim run serves: every form of in and out, and what is
// not one of them (which the program then gets as the fault it is).
#include <gtest/gtest.h>

#include <vector>

#include "port_instruction.h"

namespace {

struct Case {
  const char* what;
  std::vector<uint8_t> code;
  bool longMode;
  bool isIn;
  bool portInDx;
  int port;
  int width;
  size_t length;
};

TEST(PortInstruction, DecodesEveryForm) {
  const Case cases[] = {
      {"in al, imm8", {0xE4, 0x2F, 0x90}, true, true, false, 0x2F, 1, 2},
      {"in eax, imm8", {0xE5, 0x80}, true, true, false, 0x80, 4, 2},
      {"in ax, imm8", {0x66, 0xE5, 0x2E}, true, true, false, 0x2E, 2, 3},
      {"out imm8, al", {0xE6, 0x2E}, true, false, false, 0x2E, 1, 2},
      {"out imm8, eax", {0xE7, 0x2E}, false, false, false, 0x2E, 4, 2},
      {"out imm8, ax", {0x66, 0xE7, 0x2E}, false, false, false, 0x2E, 2, 3},
      {"in al, dx", {0xEC}, true, true, true, 0, 1, 1},
      {"in eax, dx", {0xED}, false, true, true, 0, 4, 1},
      {"in ax, dx", {0x66, 0xED}, true, true, true, 0, 2, 2},
      {"out dx, al", {0xEE}, true, false, true, 0, 1, 1},
      {"out dx, eax", {0xEF}, true, false, true, 0, 4, 1},
      {"out dx, ax", {0x66, 0xEF}, false, false, true, 0, 2, 2},
      {"repeated operand size", {0x66, 0x66, 0xEF}, true, false, true, 0, 2, 3},
      {"REX before the opcode", {0x66, 0x48, 0xED}, true, true, true, 0, 2, 3},
      // rep and segment overrides change nothing for in and out, in any order with 0x66.
      {"rep", {0xF3, 0xEC}, true, true, true, 0, 1, 2},
      {"repne, 32-bit", {0xF2, 0xEF}, false, false, true, 0, 4, 2},
      {"cs override", {0x2E, 0xEC}, true, true, true, 0, 1, 2},
      {"every override, operand size between",
       {0x26, 0x36, 0x66, 0x3E, 0x64, 0x65, 0xE5, 0x40},
       false,
       true,
       false,
       0x40,
       2,
       8},
      {"override, then REX", {0x2E, 0x66, 0x41, 0xE7, 0x2E}, true, false, false, 0x2E, 2, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto decoded = portinstruction_Decode(c.code.data(), c.code.size(), c.longMode);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_FALSE(decoded->isString);
    EXPECT_EQ(decoded->isIn, c.isIn);
    EXPECT_EQ(decoded->portInDx, c.portInDx);
    if (!c.portInDx) {
      EXPECT_EQ(decoded->port, c.port);
    }
    EXPECT_EQ(decoded->width, c.width);
    EXPECT_EQ(decoded->length, c.length);
  }
}

// ins and outs are port instructions too, decoded so that the runner can say it does not serve
// them.
TEST(PortInstruction, KnowsStringForms) {
  const std::vector<std::vector<uint8_t>> cases = {{0x6C}, {0xF3, 0x6E}, {0x66, 0xF3, 0x6F}};
  for (const auto& code : cases) {
    const auto decoded = portinstruction_Decode(code.data(), code.size(), true);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(decoded->isString);
    EXPECT_EQ(decoded->isIn, (code.back() & 0x02) == 0);
  }
}

TEST(PortInstruction, RefusesWhatIsNoPortInstruction) {
  struct Refused {
    const char* what;
    std::vector<uint8_t> code;
    bool longMode;
  };
  const Refused cases[] = {
      {"a null write (mov [rax], 1)", {0xC7, 0x00, 0x01, 0x00, 0x00, 0x00}, true},
      {"a lock prefix", {0xF0, 0xEC}, true},
      {"REX before a legacy prefix", {0x48, 0xF3, 0xEC}, true},
      {"immediate port cut off", {0xE4}, true},
      {"nothing read", {}, true},
      {"prefixes only", {0x66, 0x66}, true},
      // In 32-bit code 0x48 is an instruction of its own (dec eax), not a prefix.
      {"0x48 in 32-bit code", {0x48, 0xEC}, false},
      {"longer than an instruction can be", std::vector<uint8_t>(15, 0x66), true},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> code = c.code;
    if (code.size() == 15) code.push_back(0xEC);
    EXPECT_FALSE(portinstruction_Decode(code.data(), code.size(), c.longMode).has_value());
  }
}

}  // namespace
