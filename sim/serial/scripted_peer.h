// A peer that answers by script: rules of the form "when this arrives, wait, send that (maybe
// slowly, maybe many times), maybe hang up". It can insist on line settings of its own and then
// drops bytes sent with others, as a device would that cannot decode them.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "serial/line_peer.h"

struct ScriptRule {
  std::string request;
  std::string reply;
  uint32_t delayMs = 0;
  uint32_t gapMs = 0;
  uint32_t repeat = 1;
  bool hangUp = false;
  bool once = false;
};

class ScriptedPeer : public LinePeer {
 public:
  void AddRule(const ScriptRule& rule);
  void ClearRules();
  void ExpectSettings(std::optional<LineSettings> settings);

  void OnBytes(const std::string& bytes, LineEnd& line) override;

 private:
  // Unmatched bytes beyond this are dropped from the front, so a stream that matches no rule
  // cannot grow the buffer without bound.
  static constexpr size_t kPendingLimit = 64 * 1024;

  // Finds the first rule whose request occurs in pending_, consumes through its end; requires
  // mutex_.
  std::optional<ScriptRule> TakeMatch();
  void Perform(const ScriptRule& rule, LineEnd& line);

  std::mutex mutex_;
  std::vector<ScriptRule> rules_;
  std::optional<LineSettings> expected_;
  std::string pending_;
};
