// The two module families of the command protocol and the per-operation acknowledgement rules.
// Everything that differs between the serial-bus (SX modules in slots) and the remote family is
// a named rule of Family, so every operation is written once and run with either family.
#pragma once

#include <cstdint>

// Which acknowledgement characters an operation accepts as success.
enum class Accept : uint8_t { kGreater, kBang, kEither };

// When a serial-bus operation stores a response error for a reply it does not accept (the
// remote family always does).
enum class RefusalCode : uint8_t {
  kNever,
  kOtherAck,  // the reply begins with the acknowledgement character the operation refuses
  kAnything,  // the reply begins with any character the operation refuses
};

// The acknowledgement rules of one operation, for both families.
struct Operation {
  Accept serialBus;
  Accept remote;
  RefusalCode serialBusRefusal;
};

// How the digital output write sizes its value field.
enum class OutputWidths : uint8_t {
  kExact,    // 4, 8, 16 or 32 outputs; other counts have no command
  kRoundUp,  // any count: 1..4 one digit, 5..8 two, 9..16 four, else eight
};

// The rules of one family, by name. Every operation is written once and asks the family only
// these questions.
struct Family {
  bool selectsSlot;           // selects the target slot before the exchange
  bool addressIsZero;         // the address field is always 00 (else the target address)
  bool codeOnFailedExchange;  // replaces the receive's code by a response error
  bool codeOnEveryRefusal;    // every refused reply stores a response error
  OutputWidths outputWidths;
  bool bitWriteUpTo32Outputs;  // the bit write refuses modules of more than 32 outputs
  bool singleInputForm;        // one input reads with "@AADI", its reply marks it with a '0'
  bool analogChannelByCount;   // the analog read's channel field widens with the channel count
                               // (else it is one decimal digit)
  bool singleChannelNoField;   // one-channel analog modules are written and read back without a
                               // channel field
  bool zeroIsPositive;         // above two channels a zero output value carries '+', else '-'
  Accept Operation::*accept;   // which of an operation's acknowledgement rules apply
};

constexpr Family serialBusRules() {
  Family family{};
  family.selectsSlot = true;
  family.addressIsZero = true;
  family.outputWidths = OutputWidths::kExact;
  family.accept = &Operation::serialBus;
  return family;
}

constexpr Family remoteRules() {
  Family family{};
  family.codeOnFailedExchange = true;
  family.codeOnEveryRefusal = true;
  family.outputWidths = OutputWidths::kRoundUp;
  family.bitWriteUpTo32Outputs = true;
  family.singleInputForm = true;
  family.analogChannelByCount = true;
  family.singleChannelNoField = true;
  family.zeroIsPositive = true;
  family.accept = &Operation::remote;
  return family;
}

inline constexpr Family kSerialBusFamily = serialBusRules();
inline constexpr Family kRemoteFamily = remoteRules();

// The address written into the command's address field.
constexpr int32_t family_Address(const Family& family, int32_t target) {
  return family.addressIsZero ? 0 : target;
}

// The widest address that the command's two hexadecimal address digits carry.
constexpr int32_t kWidestAddress = 0xFF;

// Whether the address field's two hexadecimal digits can carry the target's address. A wider
// address would run into the command's next field and make the text another command for another
// module ("@" with address 0x100 reads as "@10" + "0", all outputs of module 0x10 off).
constexpr bool family_AddressFits(const Family& family, int32_t target) {
  const int32_t address = family_Address(family, target);
  return address >= 0 && address <= kWidestAddress;
}

constexpr Accept family_Accept(const Family& family, const Operation& operation) {
  return operation.*family.accept;
}

// Write and clear operations: the serial-bus family takes either acknowledgement.
constexpr Operation operation_WriteOrClear(Accept remote) {
  return {Accept::kEither, remote, RefusalCode::kNever};
}
