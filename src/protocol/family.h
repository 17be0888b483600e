// The two module families of the command protocol and the per-operation acknowledgement rules.
// Everything that differs between the serial-bus (SX modules in slots) and the remote family is
// a field of Family, so every operation is written once and run with either family.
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

struct Family {
  bool selectsSlot;           // selects the target slot before the exchange
  bool addressIsZero;         // the address field is always 00 (else the target address)
  bool codeOnFailedExchange;  // replaces the receive's code by a response error
  bool codeOnEveryRefusal;    // every refused reply stores a response error
  bool serialBus;             // chooses the serial-bus forms of commands and rules
};

inline constexpr Family kSerialBusFamily{true, true, false, false, true};
inline constexpr Family kRemoteFamily{false, false, true, true, false};

// The address written into the command's address field.
constexpr int32_t family_Address(const Family& family, int32_t target) {
  return family.addressIsZero ? 0 : target;
}

// Whether the address field's two hexadecimal digits can carry the target's address. A wider
// address would run into the command's next field and make the text another command for another
// module ("@" with address 0x100 reads as "@10" + "0", all outputs of module 0x10 off).
constexpr bool family_AddressFits(const Family& family, int32_t target) {
  constexpr int32_t kWidestAddress = 0xFF;
  const int32_t address = family_Address(family, target);
  return address >= 0 && address <= kWidestAddress;
}

constexpr Accept family_Accept(const Family& family, const Operation& operation) {
  return family.serialBus ? operation.serialBus : operation.remote;
}

// Write and clear operations: the serial-bus family takes either acknowledgement.
constexpr Operation operation_WriteOrClear(Accept remote) {
  return {Accept::kEither, remote, RefusalCode::kNever};
}
