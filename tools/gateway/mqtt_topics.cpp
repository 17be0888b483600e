#include "mqtt_topics.h"

#include <mosquitto.h>

#include <regex>

namespace {

constexpr const char* kCommandLevel = "/set";

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

bool mqtt_PrefixIsValid(const std::string& prefix, std::string* error) {
  if (prefix.empty() || prefix.front() == '/' || prefix.back() == '/' ||
      prefix.find("//") != std::string::npos) {
    *error = "the topic prefix '" + prefix + "' must be levels separated by single '/'";
    return false;
  }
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
    levels += "/+";
    filters.push_back(prefix_ + levels + kCommandLevel);
  }
  return filters;
}

std::optional<std::string> MqttTopics::CommandedPoint(const std::string& topic) const {
  const std::string head = prefix_ + "/";
  if (topic.size() <= head.size() + 4 || topic.compare(0, head.size(), head) != 0 ||
      !endsWith(topic, kCommandLevel)) {
    return std::nullopt;
  }
  return topic.substr(head.size(), topic.size() - head.size() - 4);
}

std::optional<std::string> MqttTopics::StatePoint(const std::string& topic) const {
  static const std::regex kPointId("(slot[0-9]+|com[0-9]+/remote[0-9]+)/(di|do|ai|ao|cnt)/[0-9]+");
  const std::string head = prefix_ + "/";
  if (topic.compare(0, head.size(), head) != 0) return std::nullopt;
  std::string id = topic.substr(head.size());
  if (!std::regex_match(id, kPointId)) return std::nullopt;
  return id;
}
