/*
 * Matches incoming bytes against scripted rules and plays their replies. OnBytes collects the
 * matches under the lock but performs them after releasing it, so a pausing reply does not block
 * AddRule or ClearRules.
 */
#include "serial/scripted_peer.h"

void ScriptedPeer::AddRule(const ScriptRule& rule) {
  std::lock_guard<std::mutex> guard(mutex_);
  rules_.push_back(rule);
}

void ScriptedPeer::ClearRules() {
  std::lock_guard<std::mutex> guard(mutex_);
  rules_.clear();
  pending_.clear();
}

void ScriptedPeer::ExpectSettings(std::optional<LineSettings> settings) {
  std::lock_guard<std::mutex> guard(mutex_);
  expected_ = settings;
}

std::optional<ScriptRule> ScriptedPeer::TakeMatch() {
  for (auto rule = rules_.begin(); rule != rules_.end(); ++rule) {
    const size_t at = pending_.find(rule->request);
    // A lasting rule with an empty request would match without consuming anything and keep the
    // loop in OnBytes running forever.
    if (rule->request.empty() || at == std::string::npos) continue;
    // Bytes before the match go too: "xABy" with request "AB" leaves "y".
    pending_.erase(0, at + rule->request.size());
    ScriptRule taken = *rule;
    if (rule->once) rules_.erase(rule);
    return taken;
  }
  return std::nullopt;
}

void ScriptedPeer::Perform(const ScriptRule& rule, LineEnd& line) {
  if (rule.delayMs != 0 && !line.Pause(rule.delayMs)) return;
  const uint32_t times = rule.repeat == 0 ? 1 : rule.repeat;
  for (uint32_t i = 0; i < times; ++i) {
    if (rule.gapMs == 0) {
      line.Send(rule.reply);
      continue;
    }
    for (char byte : rule.reply) {
      line.Send(std::string(1, byte));
      // A false pause means teardown, so the remaining bytes, repeats and hang-up are dropped.
      if (!line.Pause(rule.gapMs)) return;
    }
  }
  if (rule.hangUp) line.HangUp();
}

void ScriptedPeer::OnBytes(const std::string& bytes, LineEnd& line) {
  std::vector<ScriptRule> matched;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (expected_ && !(line.Settings() == *expected_)) return;
    pending_ += bytes;
    while (auto rule = TakeMatch()) matched.push_back(*rule);
    // The newest bytes are kept, since they may begin a request still arriving.
    if (pending_.size() > kPendingLimit) pending_.erase(0, pending_.size() - kPendingLimit);
  }
  for (const ScriptRule& rule : matched) Perform(rule, line);
}
