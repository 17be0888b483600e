// Modbus TCP requests judged against the point map, without I/O: where a frame ends, and what a
// complete request asks (a read of readable points, a write of owned outputs) or which exception
// answers it. The server acts on the decision; the fuzz target feeds it arbitrary bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "point_map.h"

struct Snapshot;

constexpr size_t kMbapLength = 7;      // transaction, protocol, length, unit
constexpr size_t kMaxAduLength = 260;  // MBAP header and the longest PDU
constexpr size_t kFrameIncomplete = 0;
constexpr size_t kFrameInvalid = SIZE_MAX;

// Exception codes of the Modbus application protocol.
constexpr uint8_t kIllegalFunction = 0x01;
constexpr uint8_t kIllegalDataAddress = 0x02;
constexpr uint8_t kIllegalDataValue = 0x03;
constexpr uint8_t kServerDeviceFailure = 0x04;
constexpr uint8_t kGatewayPathUnavailable = 0x0A;
constexpr uint8_t kGatewayTargetFailed = 0x0B;

// For each unit and table, the point behind each address (-1 for none; both registers of a pair
// name the same point).
class ModbusIndex {
 public:
  explicit ModbusIndex(const PointMap& map);
  struct Unit {
    int id = 0;
    std::array<std::vector<int32_t>, 4> tables;  // by ModbusTable
  };
  const Unit* Find(int unit) const;
  const std::vector<Unit>& units() const { return units_; }

 private:
  std::vector<Unit> units_;
};

// The length of the frame that starts data (available bytes there): kFrameIncomplete until its
// header and body are in, kFrameInvalid for a header no Modbus TCP client sends (a protocol id
// other than 0, a length outside 2..254), after which the connection is closed.
size_t modbus_FrameLength(const uint8_t* data, size_t available);

enum class RequestAction { kException, kRead, kWrite };

struct RequestDecision {
  RequestAction action = RequestAction::kException;
  uint8_t exception = 0;
  const ModbusIndex::Unit* unit = nullptr;  // for reads and writes
  // Writes in request order: point index and value (0/1 for a coil, an engineering value).
  std::vector<std::pair<size_t, double>> writes;
};

// Judges one complete frame (as modbus_FrameLength measured it) against the index, the map and
// the current values: a read succeeds only when every address names a readable point with a
// valid value, a write only when every address names an owned output and the request writes
// whole points.
RequestDecision modbus_Decide(const uint8_t* frame, size_t length, const ModbusIndex& index,
                              const PointMap& map, const Snapshot& snapshot);
