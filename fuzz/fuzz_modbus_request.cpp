// The gateway's Modbus request mapping, fed any bytes as one connection's stream: frames are
// measured and judged one after another, and no decision reads or writes outside the map. A read
// passes only when every address it covers names a readable point with a value, a write only to
// owned outputs, whole points at a time.
#include <cstddef>
#include <cstdint>

#include "modbus_request.h"
#include "point_table.h"

namespace {

// Point of type at unit and address, with width registers or bits.
void add(PointMap& map, PointType type, ModbusTable table, int unit, int address, int width,
         bool owned, bool readable) {
  Point point;
  point.id = "p" + std::to_string(map.points.size());
  point.type = type;
  point.owned = owned;
  point.readable = readable;
  point.modbus = {unit, table, address, width};
  map.points.push_back(point);
}

// A map with every kind of point, owned and not, readable and not, in two units with gaps.
PointMap makeMap() {
  PointMap map;
  map.modules.push_back({});
  for (int i = 0; i < 8; ++i) {
    add(map, PointType::kDigitalInput, ModbusTable::kDiscreteInputs, 1, i, 1, false, true);
    add(map, PointType::kDigitalOutput, ModbusTable::kCoils, 1, i, 1, false, false);
    add(map, PointType::kDigitalOutput, ModbusTable::kCoils, 1, 400 + i, 1, true, true);
    add(map, PointType::kDigitalOutput, ModbusTable::kCoils, 108, 100 + i, 1, i < 2, true);
    add(map, PointType::kAnalogInput, ModbusTable::kInputRegisters, 108, 232 + 2 * i, 2, false,
        true);
    add(map, PointType::kAnalogInput, ModbusTable::kInputRegisters, 1, 500 + i, 1, false, true);
    add(map, PointType::kAnalogOutput, ModbusTable::kHoldingRegisters, 108, 300 + 2 * i, 2, i % 2,
        true);
    add(map, PointType::kCounter, ModbusTable::kInputRegisters, 108, 400 + 2 * i, 2, false, true);
  }
  return map;
}

const PointMap kMap = makeMap();
const ModbusIndex kIndex(kMap);

// The table a read function code reads.
ModbusTable readTableOf(uint8_t function) {
  switch (function) {
    case 0x01:
      return ModbusTable::kCoils;
    case 0x02:
      return ModbusTable::kDiscreteInputs;
    case 0x04:
      return ModbusTable::kInputRegisters;
    default:
      return ModbusTable::kHoldingRegisters;
  }
}

// Every address a granted read covers names a readable point with a value.
void checkRead(const RequestDecision& decision, const uint8_t* frame, const Snapshot& snapshot) {
  const uint8_t* pdu = frame + kMbapLength;
  const int address = pdu[1] << 8 | pdu[2];
  const int count = pdu[3] << 8 | pdu[4];
  const auto& points = decision.unit->tables[static_cast<size_t>(readTableOf(pdu[0]))];
  if (count < 1) __builtin_trap();
  for (int at = address; at < address + count; ++at) {
    if (static_cast<size_t>(at) >= points.size() || points[at] < 0) __builtin_trap();
    const size_t point = static_cast<size_t>(points[at]);
    if (!kMap.points[point].readable || !snapshot.values[point].valid) __builtin_trap();
  }
}

void check(const RequestDecision& decision, const uint8_t* frame, const Snapshot& snapshot) {
  if (decision.action == RequestAction::kException) {
    if (decision.exception == 0) __builtin_trap();
    return;
  }
  const int unit = frame[kMbapLength - 1] == 0 || frame[kMbapLength - 1] == 0xFF
                       ? kBackplaneUnit
                       : frame[kMbapLength - 1];
  if (decision.unit == nullptr || decision.unit->id != unit) __builtin_trap();
  for (const auto& [point, value] : decision.writes) {
    if (point >= kMap.points.size() || !kMap.points[point].owned) __builtin_trap();
    if (kMap.points[point].type == PointType::kDigitalOutput && value != 0 && value != 1) {
      __builtin_trap();
    }
  }
  if (decision.action == RequestAction::kWrite && decision.writes.empty()) __builtin_trap();
  if (decision.action == RequestAction::kRead) checkRead(decision, frame, snapshot);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses which points have a value, as modules that answer or not.
  Snapshot snapshot;
  snapshot.values.resize(kMap.points.size());
  for (size_t i = 0; i < snapshot.values.size(); ++i) {
    snapshot.values[i] = {static_cast<double>(i), ((data[0] >> (i % 8)) & 1) != 0};
  }
  ++data;
  --size;
  while (size > 0) {
    const size_t length = modbus_FrameLength(data, size);
    if (length == kFrameInvalid || length == kFrameIncomplete) return 0;
    if (length > size || length > kMaxAduLength || length <= kMbapLength) __builtin_trap();
    check(modbus_Decide(data, length, kIndex, kMap, snapshot), data, snapshot);
    data += length;
    size -= length;
  }
  return 0;
}
