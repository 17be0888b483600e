#include "port_instruction.h"

namespace {

constexpr uint8_t kOperandSize = 0x66;
constexpr size_t kMaxLength = 15;  // the architecture's limit, prefixes included

// Prefixes that do not change an in or out (rep, segment overrides): the processor runs it as
// if they were not there.
bool isIgnoredPrefix(uint8_t byte) {
  switch (byte) {
    case 0x26:
    case 0x2E:
    case 0x36:
    case 0x3E:
    case 0x64:
    case 0x65:
    case 0xF2:
    case 0xF3:
      return true;
    default:
      return false;
  }
}

bool isRex(uint8_t byte) {
  return (byte & 0xF0) == 0x40;
}

}  // namespace

std::optional<PortInstruction> portinstruction_Decode(const uint8_t* code, size_t size,
                                                      bool longMode) {
  PortInstruction instruction;
  bool wordOperand = false;
  size_t at = 0;
  // Prefixes may repeat and come in any order; a REX prefix (64-bit mode) must come last and
  // changes nothing for in and out. Any other prefix (lock) makes it no instruction to serve.
  while (at < size && at < kMaxLength && (code[at] == kOperandSize || isIgnoredPrefix(code[at]))) {
    wordOperand = wordOperand || code[at] == kOperandSize;
    ++at;
  }
  if (longMode && at < size && isRex(code[at])) ++at;
  if (at >= size) return std::nullopt;
  const uint8_t opcode = code[at++];
  switch (opcode & 0xFC) {
    case 0xE4:  // E4..E7: the port is the byte that follows
      if (at >= size) return std::nullopt;
      instruction.port = code[at++];
      break;
    case 0xEC:  // EC..EF: the port is in DX
      instruction.portInDx = true;
      break;
    case 0x6C:  // 6C..6F: ins and outs, the port in DX; known, to be refused with a word
      instruction.portInDx = true;
      instruction.isString = true;
      break;
    default:
      return std::nullopt;
  }
  if (at > kMaxLength) return std::nullopt;
  instruction.isIn = (opcode & 0x02) == 0;
  instruction.width = (opcode & 0x01) == 0 ? 1 : (wordOperand ? 2 : 4);
  instruction.length = at;
  return instruction;
}
