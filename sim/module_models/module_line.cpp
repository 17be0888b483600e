#include "module_models/module_line.h"

#include <cstdio>
#include <optional>

namespace {

constexpr size_t kChecksumDigits = 2;
// A line that never ends is dropped at this length, as a module's receive buffer would.
constexpr size_t kLongestCommand = 256;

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
    if (moduleline_Checksum(text) != line.substr(text.size())) return "";
    line = text;
  }
  const std::optional<std::string> body = io_Answer(module, line);
  return body ? frame(module, *body) : "";
}

void ModuleLinePeer::OnBytes(const std::string& bytes, LineEnd& line) {
  for (char c : bytes) {
    if (c == '\n') continue;  // the second character of a CR LF terminator
    if (c != kModuleTerminator) {
      if (pending_.size() < kLongestCommand) pending_ += c;
      continue;
    }
    const std::string reply = answer_(pending_, line.Settings());
    pending_.clear();
    if (!reply.empty()) line.Send(reply);
  }
}
