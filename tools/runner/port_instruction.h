// The x86 port instructions a program executes without port rights: in and out with an immediate
// port or the port in DX, of a byte, word or doubleword; and ins and outs, known to be refused.
// Any other instruction is not one of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// The code segments of flat user code: 64-bit, and 32-bit (i686 programs, Wine's 32-bit code).
// Any other segment (16-bit code under Wine) has a base and an operand size of its own: its
// program counter is no address to read the instruction from, so its faults are not served.
constexpr unsigned long kUserCode64 = 0x33;
constexpr unsigned long kUserCode32 = 0x23;

struct PortInstruction {
  bool isIn = false;  // in (a read into AL/AX/EAX) or out (a write from it)
  bool portInDx = false;
  bool isString = false;  // ins or outs (memory at rdi/rsi), which the runner does not serve
  uint8_t port = 0;       // the immediate port when !portInDx
  int width = 1;          // bytes: 1, 2 or 4
  size_t length = 0;      // bytes of the instruction, prefixes included
};

// Decodes the instruction at the start of code (size bytes read from the program counter) in
// 64-bit mode or in 32-bit mode; nullopt when it is no port instruction (a real fault).
std::optional<PortInstruction> portinstruction_Decode(const uint8_t* code, size_t size,
                                                      bool longMode);
