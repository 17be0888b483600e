/*
 * Turns one raw Modbus TCP frame into a decision without touching sockets or hardware. ModbusIndex
 * is built from the point map and gives, per unit and table, the point behind each address.
 * modbus_FrameLength must have measured the frame first, since modbus_Decide reads the header and
 * function code without a length check. modbus_Decide then picks table and unit, checks lengths
 * and counts, and lets Request test the addresses; the first failing check sets the exception.
 * Writes are only listed in the decision, for the caller to carry out.
 */
#include "modbus_request.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "point_table.h"

namespace {

constexpr uint8_t kReadCoils = 0x01;
constexpr uint8_t kReadDiscreteInputs = 0x02;
constexpr uint8_t kReadHoldingRegisters = 0x03;
constexpr uint8_t kReadInputRegisters = 0x04;
constexpr uint8_t kWriteSingleCoil = 0x05;
constexpr uint8_t kWriteSingleRegister = 0x06;
constexpr uint8_t kWriteMultipleCoils = 0x0F;
constexpr uint8_t kWriteMultipleRegisters = 0x10;

constexpr int kMaxReadBits = 2000;
constexpr int kMaxReadRegisters = 125;
// 1968 coils fill 246 data bytes; with the 6 bytes before them the PDU is 252 long, within
// kMaxPduLength.
constexpr int kMaxWriteBits = 1968;
constexpr int kMaxWriteRegisters = 123;
constexpr int kAddressSpace = 65536;
constexpr size_t kMinPduLength = 1;
constexpr size_t kMaxPduLength = 253;
constexpr uint16_t kCoilOn = 0xFF00;

// Big-endian, as Modbus sends it: bytes 0x01 0x2C give 300.
uint16_t word(const uint8_t* at) {
  return static_cast<uint16_t>(at[0] << 8 | at[1]);
}

RequestDecision exception(uint8_t code) {
  return {RequestAction::kException, code, nullptr, {}};
}

// One request while it is judged. address and count start at 0 and must be set and range-checked
// before Read, WriteBits or WriteRegisters runs.
struct Request {
  const ModbusIndex::Unit* unit;
  const PointMap& map;
  const Snapshot& snapshot;
  const uint8_t* pdu;
  size_t pduLength;
  ModbusTable table;
  int address;
  int count;

  int32_t PointAt(int at) const {
    const std::vector<int32_t>& points = unit->tables[static_cast<size_t>(table)];
    // A table ends at its highest used address, so an address past its end counts as a gap like
    // any other.
    return static_cast<size_t>(at) < points.size() ? points[at] : -1;
  }

  RequestDecision Read() const {
    bool stale = false;
    for (int at = address; at < address + count; ++at) {
      const int32_t point = PointAt(at);
      if (point < 0 || !map.points[point].readable) return exception(kIllegalDataAddress);
      // The loop goes on after a stale point, so an unknown address later in the range still wins
      // over the stale answer.
      stale = stale || !snapshot.values[point].valid;
    }
    // The module behind a point did not answer its last read: the gateway has no value to give.
    if (stale) return exception(kGatewayTargetFailed);
    return {RequestAction::kRead, 0, unit, {}};
  }

  // The owned point at address at whose first register or bit is at, or -1.
  int32_t OwnedStartingAt(int at) const {
    const int32_t point = PointAt(at);
    // A pair at 10 and 11 is refused when a write starts at 11, as half a float cannot be written.
    if (point < 0 || !map.points[point].owned || map.points[point].modbus.address != at) return -1;
    return point;
  }

  RequestDecision WriteBits(const uint8_t* bits) const {
    RequestDecision decision{RequestAction::kWrite, 0, unit, {}};
    for (int i = 0; i < count; ++i) {
      const int32_t point = OwnedStartingAt(address + i);
      if (point < 0) return exception(kIllegalDataAddress);
      // Coils are packed from the least significant bit: i = 10 is bit 2 of byte 1.
      decision.writes.emplace_back(point, (bits[i / 8] >> (i % 8)) & 1);
    }
    return decision;
  }

  // Registers carry float32 pairs, high word first; a write covers whole pairs.
  RequestDecision WriteRegisters(const uint8_t* words) const {
    RequestDecision decision{RequestAction::kWrite, 0, unit, {}};
    for (int i = 0; i < count;) {
      const int32_t point = OwnedStartingAt(address + i);
      // A count that ends inside a pair is refused before its second word is read. Function 0x06
      // always has count 1, so it is refused for a point two registers wide.
      if (point < 0 || i + map.points[point].modbus.width > count) {
        return exception(kIllegalDataAddress);
      }
      // Words 0x3F80 and 0x0000 give 0x3F800000, which is 1.0.
      const uint32_t bits =
          static_cast<uint32_t>(word(words + 2 * i)) << 16 | word(words + 2 * i + 2);
      float value = 0;
      std::memcpy(&value, &bits, sizeof value);
      // NaN or infinity refuses the whole request; the writes collected so far go with the local
      // decision.
      if (!std::isfinite(value)) return exception(kIllegalDataValue);
      decision.writes.emplace_back(point, value);
      i += map.points[point].modbus.width;
    }
    return decision;
  }
};

// The table a function code reads or writes, or false for a function the gateway does not serve.
bool tableOf(uint8_t function, ModbusTable* table) {
  switch (function) {
    case kReadCoils:
    case kWriteSingleCoil:
    case kWriteMultipleCoils:
      *table = ModbusTable::kCoils;
      return true;
    case kReadDiscreteInputs:
      *table = ModbusTable::kDiscreteInputs;
      return true;
    case kReadHoldingRegisters:
    case kWriteSingleRegister:
    case kWriteMultipleRegisters:
      *table = ModbusTable::kHoldingRegisters;
      return true;
    case kReadInputRegisters:
      *table = ModbusTable::kInputRegisters;
      return true;
    default:
      return false;
  }
}

RequestDecision decideRead(Request& request, int limit) {
  if (request.pduLength != 5) return exception(kIllegalDataValue);
  request.count = word(request.pdu + 3);
  if (request.count < 1 || request.count > limit) return exception(kIllegalDataValue);
  // Address 65535 with count 1 still passes; with count 2 the sum is 65537 and the range would run
  // off the table.
  if (request.address + request.count > kAddressSpace) return exception(kIllegalDataAddress);
  return request.Read();
}

// bytesPerCount 0 means packed bits, where 10 coils need (10 + 7) / 8 = 2 bytes; 2 means
// registers, where 4 need 8 bytes.
RequestDecision decideWriteMultiple(Request& request, int limit, int bytesPerCount) {
  if (request.pduLength < 6) return exception(kIllegalDataValue);
  request.count = word(request.pdu + 3);
  const size_t bytes = request.pdu[5];
  const size_t expected = bytesPerCount == 0 ? (request.count + 7) / 8
                                             : static_cast<size_t>(request.count) * bytesPerCount;
  // The byte count must match both the quantity and the bytes received, which keeps WriteBits and
  // WriteRegisters inside the frame.
  if (request.count < 1 || request.count > limit || bytes != expected ||
      request.pduLength != 6 + bytes) {
    return exception(kIllegalDataValue);
  }
  if (request.address + request.count > kAddressSpace) return exception(kIllegalDataAddress);
  return bytesPerCount == 0 ? request.WriteBits(request.pdu + 6)
                            : request.WriteRegisters(request.pdu + 6);
}

}  // namespace

ModbusIndex::ModbusIndex(const PointMap& map) {
  for (size_t i = 0; i < map.points.size(); ++i) {
    const ModbusAddress& modbus = map.points[i].modbus;
    auto unit = std::find_if(units_.begin(), units_.end(),
                             [&](const Unit& u) { return u.id == modbus.unit; });
    if (unit == units_.end()) unit = units_.insert(units_.end(), Unit{modbus.unit, {}});
    std::vector<int32_t>& table = unit->tables[static_cast<size_t>(modbus.table)];
    const size_t end = static_cast<size_t>(modbus.address + modbus.width);
    // A pair at address 4 needs size 6; addresses skipped by the growth stay -1.
    if (table.size() < end) table.resize(end, -1);
    for (int at = modbus.address; at < modbus.address + modbus.width; ++at) {
      table[at] = static_cast<int32_t>(i);
    }
  }
}

const ModbusIndex::Unit* ModbusIndex::Find(int unit) const {
  auto it = std::find_if(units_.begin(), units_.end(), [&](const Unit& u) { return u.id == unit; });
  return it != units_.end() ? &*it : nullptr;
}

size_t modbus_FrameLength(const uint8_t* data, size_t available) {
  // Six bytes reach through the length field, enough to reject a bad header before the rest
  // arrives.
  if (available < kMbapLength - 1) return kFrameIncomplete;
  const size_t length = word(data + 4);  // the unit and the PDU
  if (word(data + 2) != 0 || length < 1 + kMinPduLength || length > 1 + kMaxPduLength) {
    return kFrameInvalid;
  }
  // The length field also counts the unit, the seventh header byte: a PDU of 5 bytes has length 6
  // and a frame of 12.
  const size_t frame = kMbapLength - 1 + length;
  return available >= frame ? frame : kFrameIncomplete;
}

RequestDecision modbus_Decide(const uint8_t* frame, size_t length, const ModbusIndex& index,
                              const PointMap& map, const Snapshot& snapshot) {
  const uint8_t* pdu = frame + kMbapLength;
  const size_t pduLength = length - kMbapLength;
  Request request{nullptr, map, snapshot, pdu, pduLength, ModbusTable::kCoils, 0, 0};
  if (!tableOf(pdu[0], &request.table)) return exception(kIllegalFunction);
  // Clients that address "the device itself" send 0 or 255 (the unit identifier of Modbus TCP
  // without a gateway): that is the backplane.
  const uint8_t unit = frame[kMbapLength - 1];
  request.unit = index.Find(unit == 0 || unit == 0xFF ? kBackplaneUnit : unit);
  if (request.unit == nullptr) return exception(kGatewayPathUnavailable);
  // Guards the address read below and the word after it, which holds a count or a value.
  if (pduLength < 5) return exception(kIllegalDataValue);
  request.address = word(pdu + 1);
  switch (pdu[0]) {
    case kReadCoils:
    case kReadDiscreteInputs:
      return decideRead(request, kMaxReadBits);
    case kReadHoldingRegisters:
    case kReadInputRegisters:
      return decideRead(request, kMaxReadRegisters);
    case kWriteSingleCoil: {
      if (pduLength != 5) return exception(kIllegalDataValue);
      const uint16_t value = word(pdu + 3);
      if (value != kCoilOn && value != 0) return exception(kIllegalDataValue);
      request.count = 1;
      const uint8_t bit = value == kCoilOn ? 1 : 0;
      return request.WriteBits(&bit);
    }
    case kWriteSingleRegister:
      if (pduLength != 5) return exception(kIllegalDataValue);
      request.count = 1;
      return request.WriteRegisters(pdu + 3);
    case kWriteMultipleCoils:
      return decideWriteMultiple(request, kMaxWriteBits, 0);
    default:
      return decideWriteMultiple(request, kMaxWriteRegisters, 2);
  }
}
