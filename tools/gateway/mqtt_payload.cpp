#include "mqtt_payload.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace {

constexpr size_t kMostCommandBytes = 1024;

// Text that is not UTF-8 (a topic level from a broker that lets it through) is written with
// replacement characters rather than refused.
std::string text(const nlohmann::ordered_json& json) {
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// A count as an integer; a value that is no whole number a count can be stays a number.
nlohmann::ordered_json countJson(double value) {
  constexpr double kBeyondCounts = 18446744073709551616.0;  // 2^64
  if (value >= 0 && value < kBeyondCounts && std::trunc(value) == value) {
    return static_cast<uint64_t>(value);
  }
  return value;
}

// An engineering value is a float: its shortest decimal form (5.123), without the digits that
// widening it to a double shows (5.123000144958496).
double asFloatShows(double value) {
  if (!(std::fabs(value) <= std::numeric_limits<float>::max())) return value;
  char text[32];
  const std::to_chars_result printed =
      std::to_chars(text, text + sizeof text, static_cast<float>(value));
  double shown = value;
  std::from_chars(text, printed.ptr, shown);
  return shown;
}

// Bits as booleans, counts as integers, engineering values as numbers.
nlohmann::ordered_json valueJson(const PointMap& map, const Point& point, double value) {
  switch (point.type) {
    case PointType::kDigitalInput:
    case PointType::kDigitalOutput:
      return value != 0;
    case PointType::kCounter:
      return countJson(value);
    case PointType::kAnalogInput:
      if (map.modules[point.module].raw) return countJson(value);
      return asFloatShows(value);
    case PointType::kAnalogOutput:
      return asFloatShows(value);
  }
  return value;
}

const char* errorCode(WriteStatus status) {
  switch (status) {
    case WriteStatus::kDone:
      return "";
    case WriteStatus::kNoSuchPoint:
      return "no_such_point";
    case WriteStatus::kNotOwned:
      return "not_owned";
    case WriteStatus::kBadValue:
      return "bad_value";
    case WriteStatus::kNoReply:
      return "no_reply";
    case WriteStatus::kFailed:
      return "failed";
  }
  return "failed";
}

// A JSON boolean or finite number as the write's value.
bool commandValue(const nlohmann::ordered_json& json, double* value) {
  if (json.is_boolean()) {
    *value = json.get<bool>() ? 1 : 0;
    return true;
  }
  if (!json.is_number()) return false;
  *value = json.get<double>();
  return std::isfinite(*value);
}

}  // namespace

std::string mqtt_StatePayload(const PointMap& map, size_t point, const PointValue& value,
                              int64_t epochMs) {
  nlohmann::ordered_json json;
  json["value"] = value.valid ? valueJson(map, map.points[point], value.value) : nullptr;
  if (!value.valid && value.range != OutOfRange::kNo) {
    json["range"] = value.range == OutOfRange::kOver ? "over" : "under";
  }
  json["ts"] = epochMs;
  return text(json);
}

std::string mqtt_StatusPayload(bool online, size_t points) {
  nlohmann::ordered_json json{{"online", online}};
  if (online) json["points"] = points;
  return text(json);
}

bool mqtt_ParseCommand(const std::string& payload, MqttCommand* out, std::string* error) {
  if (payload.size() > kMostCommandBytes) {
    *error = "the command is longer than 1024 bytes";
    return false;
  }
  const nlohmann::ordered_json json = nlohmann::ordered_json::parse(payload, nullptr, false);
  MqttCommand command;
  bool valid = false;
  if (json.is_object()) {
    const auto value = json.find("value");
    valid = value != json.end() && commandValue(*value, &command.value);
    if (valid) command.sent = value->dump();
    const auto id = json.find("id");
    if (id != json.end()) command.id = id->dump();
    for (const auto& item : json.items())
      valid = valid && (item.key() == "value" || item.key() == "id");
  } else {
    valid = !json.is_discarded() && commandValue(json, &command.value);
    if (valid) command.sent = json.dump();
  }
  if (!valid) {
    *error = "a command is true, false, a finite number, or {\"value\": one of them, \"id\": any}";
    return false;
  }
  *out = std::move(command);
  return true;
}

std::string mqtt_ReplyPayload(const PointMap& map, const std::string& id,
                              const MqttCommand& command, const WriteOutcome& outcome) {
  const bool ok = outcome.status == WriteStatus::kDone;
  nlohmann::ordered_json json{{"ok", ok}, {"point", id}};
  // An applied write tells the value as the point's state shows it; any other the value as sent.
  const Point* point = map.Find(id);
  json["value"] = ok && point != nullptr
                      ? valueJson(map, *point, command.value)
                      : nlohmann::ordered_json::parse(command.sent, nullptr, false);
  if (!ok) {
    json["error"] = errorCode(outcome.status);
    json["message"] = outcome.error;
  }
  if (!command.id.empty()) json["id"] = nlohmann::ordered_json::parse(command.id, nullptr, false);
  return text(json);
}

std::string mqtt_MalformedReply(const std::string& id, const std::string& error) {
  return text({{"ok", false}, {"point", id}, {"error", "bad_payload"}, {"message", error}});
}
