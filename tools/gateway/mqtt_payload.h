// The JSON payloads of the gateway's MQTT messages (docs/gateway.md shows each):
//   state    {"value":true,"ts":1767225600123}   value null while the module does not answer
//            {"value":null,"range":"over","ts":...}   an analog input beyond its range
//   status   {"online":true,"points":72}  and the will {"online":false}
//   command  true, 1, 2.5 or {"value":2.5,"id":"anything"}
//   reply    {"ok":true,"point":"slot0/do/3","value":true,"id":...}
//            {"ok":false,"point":"slot0/do/3","value":1,"error":"not_owned","message":"..."}
//            value: as the state shows it once applied, else as the command gave it
#pragma once

#include <cstdint>
#include <string>

#include "point_map.h"
#include "point_table.h"
#include "point_writer.h"

// The state of map's point as published, stamped with epochMs.
std::string mqtt_StatePayload(const PointMap& map, size_t point, const PointValue& value,
                              int64_t epochMs);
std::string mqtt_StatusPayload(bool online, size_t points);

struct MqttCommand {
  double value = 0;
  std::string id;    // the client's own correlation value, as JSON text ("" without one)
  std::string sent;  // the value as the command gave it, as JSON text
};

// Reads a command; false with *error for anything but a finite number, a boolean, or an object
// holding one as "value" (and optionally an "id"), and for payloads over 1 KiB.
bool mqtt_ParseCommand(const std::string& payload, MqttCommand* out, std::string* error);

// The answer to a command for point id (which map may lack): the outcome of its write.
std::string mqtt_ReplyPayload(const PointMap& map, const std::string& id,
                              const MqttCommand& command, const WriteOutcome& outcome);
// The answer to a payload that is no command.
std::string mqtt_MalformedReply(const std::string& id, const std::string& error);
