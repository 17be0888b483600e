#include "port_instruction.h"

namespace {

constexpr uint8_t kOperandSize = 0x66;
constexpr size_t kMaxLength = 15;  // the architecture's limit, prefixes included

bool isRex(uint8_t byte) {
  return (byte & 0xF0) == 0x40;
}

}  // namespace

std::optional<PortInstruction> portinstruction_Decode(const uint8_t* code, size_t size,
                                                      bool longMode) {
  PortInstruction instruction;
  bool wordOperand = false;
  size_t at = 0;
  // Operand-size prefixes may repeat; a REX prefix (64-bit mode) must come last and changes
  // nothing for in and out. Any other prefix makes it an instruction this does not serve.
  while (at < size && at < kMaxLength && code[at] == kOperandSize) {
    wordOperand = true;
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
    default:
      return std::nullopt;
  }
  if (at > kMaxLength) return std::nullopt;
  instruction.isIn = (opcode & 0x02) == 0;
  instruction.width = (opcode & 0x01) == 0 ? 1 : (wordOperand ? 2 : 4);
  instruction.length = at;
  return instruction;
}
