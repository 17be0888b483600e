// The gateway's MQTT topics, all under one prefix per controller:
//   PREFIX/status            birth and last will (retained)
//   PREFIX/POINT             a point's state (retained), POINT being its id, e.g. slot3/do/5
//   PREFIX/POINT/set         commands to a point
//   PREFIX/POINT/set/reply   the answer to each command (not retained)
#pragma once

#include <optional>
#include <string>
#include <vector>

// True when prefix can head the gateway's topics: one or more non-empty levels of UTF-8 without
// the wildcards + and #, not starting with $ (the broker's own topics); else false with *error.
bool mqtt_PrefixIsValid(const std::string& prefix, std::string* error);

class MqttTopics {
 public:
  explicit MqttTopics(std::string prefix) : prefix_(std::move(prefix)) {}
  const std::string& prefix() const { return prefix_; }
  std::string Status() const { return prefix_ + "/status"; }
  std::string Point(const std::string& id) const { return prefix_ + "/" + id; }
  std::string Reply(const std::string& id) const { return Point(id) + "/set/reply"; }
  // Every topic under the prefix, those of controllers with longer prefixes included.
  std::string Everything() const { return prefix_ + "/#"; }
  // The subscriptions that bring every command for point ids of 1..mostLevels levels: one
  // filter per depth, so that the gateway never receives its own state messages.
  std::vector<std::string> CommandFilters(int mostLevels) const;
  // The point id a topic commands (PREFIX/ID/set), or nothing for any other topic.
  std::optional<std::string> CommandedPoint(const std::string& topic) const;
  // The point id whose state a topic is (PREFIX/ID with ID shaped as the gateway names points:
  // slotN/TYPE/N or comN/remoteN/TYPE/N), or nothing. Topics of a controller whose prefix lies
  // below this one never have that shape, since their ids start with a further level.
  std::optional<std::string> StatePoint(const std::string& topic) const;

 private:
  std::string prefix_;
};
