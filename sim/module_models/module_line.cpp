#include "module_models/module_line.h"

#include <cstdio>
#include <optional>

#include "BrixSim.h"

namespace {

constexpr size_t kChecksumDigits = 2;
// A line that never ends is dropped at this length, as a module's receive buffer would.
constexpr size_t kLongestCommand = 256;

// What the modules asked to serve the command line now being answered noticed
// (BRIXSIM_EXCHANGE_...): the peer's thread answers one line at a time, through
// moduleline_Serve, and reads them after the answer.
thread_local uint8_t tServeFlags = 0;

std::string frame(const IoModule& module, std::string body) {
  switch (module.fault) {
    case ModuleFault::kSilence:
      return "";
    case ModuleFault::kWrongAck:
      if (!body.empty()) body[0] = body[0] == '>' ? '!' : '>';
      break;
    case ModuleFault::kGarbage:
      return std::string("\x15\x7F~%") + kModuleTerminator;
    case ModuleFault::kOverLong:
      body.append(kOverLongReply, '0');
      break;
    default:
      break;
  }
  if (module.checksum) {
    std::string digits = moduleline_Checksum(body);
    if (module.fault == ModuleFault::kBadChecksum) digits = digits == "00" ? "01" : "00";
    body += digits;
  }
  if (module.fault == ModuleFault::kTruncated) return body.substr(0, body.size() / 2);
  return body + kModuleTerminator;
}

}  // namespace

std::string moduleline_Checksum(std::string_view text) {
  unsigned sum = 0;
  for (char c : text) sum += static_cast<unsigned char>(c);
  char digits[3];
  std::snprintf(digits, sizeof digits, "%02X", sum & 0xFFu);
  return digits;
}

std::string moduleline_Serve(IoModule& module, std::string_view line,
                             const LineSettings& settings) {
  if (!(settings == module.settings)) return "";
  if (module.checksum) {
    if (line.size() < kChecksumDigits) return "";
    const std::string_view text = line.substr(0, line.size() - kChecksumDigits);
    if (moduleline_Checksum(text) != line.substr(text.size())) {
      tServeFlags |= BRIXSIM_EXCHANGE_COMMAND_CHECKSUM;
      return "";
    }
    line = text;
  }
  const std::optional<std::string> body = io_Answer(module, line);
  if (!body) return "";
  if (module.checksum && module.fault == ModuleFault::kBadChecksum) {
    tServeFlags |= BRIXSIM_EXCHANGE_REPLY_CHECKSUM;
  }
  return frame(module, *body);
}

void ModuleLinePeer::OnBytes(const std::string& bytes, LineEnd& line) {
  for (char c : bytes) {
    if (c == '\n') continue;  // the second character of a CR LF terminator
    if (c != kModuleTerminator) {
      if (pending_.size() < kLongestCommand) pending_ += c;
      continue;
    }
    tServeFlags = 0;
    const std::string reply = answer_(pending_, line.Settings());
    LineExchange exchange;
    exchange.command = std::move(pending_);
    pending_.clear();
    // A checksum refusal matters only when no other module of the line took the command.
    exchange.flags =
        static_cast<uint8_t>(reply.empty() ? tServeFlags | BRIXSIM_EXCHANGE_SILENCE
                                           : tServeFlags & ~BRIXSIM_EXCHANGE_COMMAND_CHECKSUM);
    if (reply.empty()) {
      Record(std::move(exchange));
      continue;
    }
    const bool terminated = reply.back() == kModuleTerminator;
    exchange.reply = terminated ? reply.substr(0, reply.size() - 1) : reply;
    // Recorded first: once the program has the reply, the line's history shows it.
    Record(std::move(exchange));
    line.Send(reply);
  }
}

void ModuleLinePeer::Record(LineExchange exchange) {
  std::lock_guard<std::mutex> guard(historyMutex_);
  exchange.sequence = ++sequence_;
  history_.push_back(std::move(exchange));
  if (history_.size() > BRIXSIM_LINE_HISTORY) history_.pop_front();
}

std::vector<LineExchange> ModuleLinePeer::Recent(uint64_t after) const {
  std::lock_guard<std::mutex> guard(historyMutex_);
  std::vector<LineExchange> recent;
  for (const LineExchange& exchange : history_) {
    if (exchange.sequence > after) recent.push_back(exchange);
  }
  return recent;
}
