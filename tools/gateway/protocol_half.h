// What the gateway hands each protocol it serves (Modbus TCP, MQTT), and how main starts them:
// each half is one start function that returns a running half, or nullptr when its section of
// the configuration turns it off.
#pragma once

#include <memory>

#include "gateway_config.h"
#include "point_map.h"
#include "point_table.h"
#include "point_writer.h"

struct GatewayContext {
  const GatewayConfig& config;
  const PointMap& map;
  PointTable& table;
  PointWriter& writer;
};

class ProtocolHalf {
 public:
  virtual ~ProtocolHalf() = default;
  // Ends the half's threads and connections; called once, before the context goes away.
  virtual void Stop() = 0;
};

// Starts a half on its own threads; throws std::runtime_error (with a message for people) when it
// cannot, for example when its address is taken.
using HalfStart = std::unique_ptr<ProtocolHalf> (*)(const GatewayContext& context);
