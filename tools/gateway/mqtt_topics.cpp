/*
 * Checks a topic prefix, builds the command subscriptions below it and turns an incoming topic
 * back into a point id. The parsers work on text alone: a command's id is cut out without a look
 * at its shape, while a state's id must match the gateway's naming. Neither asks whether the point
 * exists, so a caller still has to look the id up.
 */
#include "mqtt_topics.h"

#include <mosquitto.h>

#include <string_view>

namespace {

// CommandedPoint counts these four characters as a plain 4, so both must change together.
constexpr const char* kCommandLevel = "/set";

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A level of digits after name: "slot3" for "slot", "7" for "".
bool numbered(std::string_view level, std::string_view name) {
  return level.size() > name.size() && level.substr(0, name.size()) == name &&
         level.find_first_not_of("0123456789", name.size()) == std::string_view::npos;
}

// slotN/TYPE/N or comN/remoteN/TYPE/N.
bool isPointId(std::string_view id) {
  std::vector<std::string_view> levels;
  for (size_t start = 0;;) {
    const size_t end = id.find('/', start);
    // At the last level end is npos, and substr cuts the huge length to what is left. Empty levels
    // are kept, so slot3//5 fails the type test.
    levels.push_back(id.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  const auto type = [](std::string_view level) {
    return level == "di" || level == "do" || level == "ai" || level == "ao" || level == "cnt";
  };
  if (levels.size() == 3) {
    return numbered(levels[0], "slot") && type(levels[1]) && numbered(levels[2], "");
  }
  return levels.size() == 4 && numbered(levels[0], "com") && numbered(levels[1], "remote") &&
         type(levels[2]) && numbered(levels[3], "");
}

}  // namespace

bool mqtt_PrefixIsValid(const std::string& prefix, std::string* error) {
  if (prefix.empty() || prefix.front() == '/' || prefix.back() == '/' ||
      prefix.find("//") != std::string::npos) {
    *error = "the topic prefix '" + prefix + "' must be levels separated by single '/'";
    return false;
  }
  // The length 3 keeps the NUL in the set; without it the string would end after '#'.
  if (prefix.find_first_of(std::string("+#\0", 3)) != std::string::npos) {
    *error = "the topic prefix '" + prefix + "' must not hold '+', '#' or NUL";
    return false;
  }
  if (mosquitto_validate_utf8(prefix.data(), static_cast<int>(prefix.size())) != MOSQ_ERR_SUCCESS) {
    *error = "the topic prefix must be UTF-8 text";
    return false;
  }
  if (prefix.front() == '$') {
    *error = "the topic prefix '" + prefix + "' must not start with '$' (the broker's topics)";
    return false;
  }
  return true;
}

std::vector<std::string> MqttTopics::CommandFilters(int mostLevels) const {
  std::vector<std::string> filters;
  std::string levels;
  for (int depth = 1; depth <= mostLevels; ++depth) {
    // Depth 2 under brix/7 gives brix/7/+/+/set.
    levels += "/+";
    filters.push_back(prefix_ + levels + kCommandLevel);
  }
  return filters;
}

std::optional<std::string> MqttTopics::CommandedPoint(const std::string& topic) const {
  const std::string head = prefix_ + "/";
  // The size test also refuses PREFIX/set and PREFIX//set, which leave no id.
  if (topic.size() <= head.size() + 4 || topic.compare(0, head.size(), head) != 0 ||
      !endsWith(topic, kCommandLevel)) {
    return std::nullopt;
  }
  return topic.substr(head.size(), topic.size() - head.size() - 4);
}

std::optional<std::string> MqttTopics::StatePoint(const std::string& topic) const {
  const std::string head = prefix_ + "/";
  if (topic.compare(0, head.size(), head) != 0) return std::nullopt;
  std::string id = topic.substr(head.size());
  // PREFIX/status has one level, and slot3/do/5/set has four without a leading comN, so neither
  // passes.
  if (!isPointId(id)) return std::nullopt;
  return id;
}
