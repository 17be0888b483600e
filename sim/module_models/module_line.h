// Module models on a serial line: the line's peer splits what the library sends into command
// lines, and each module checks its line settings and checksum, answers through io_Answer and
// frames the reply (checksum, terminator, injected fault). The peer keeps the line's recent
// exchanges for tools (the front panel).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "module_models/io_module.h"
#include "serial/line_peer.h"

constexpr char kModuleTerminator = '\r';
// An over-long reply is longer than the largest reply buffer of the library.
constexpr size_t kOverLongReply = 1100;

// The bytes module sends for one command line (without terminator), or "" for no answer:
// none when the line settings are not the module's own, the checksum fails, or the command is
// for another address.
std::string moduleline_Serve(IoModule& module, std::string_view line, const LineSettings& settings);

// The checksum of text: the sum of its bytes modulo 256 as two upper-case hexadecimal digits.
std::string moduleline_Checksum(std::string_view text);

// One command line and what the line sent back (flags: BRIXSIM_EXCHANGE_...).
struct LineExchange {
  uint64_t sequence = 0;
  std::string command;
  std::string reply;
  uint8_t flags = 0;
};

class ModuleLinePeer : public LinePeer {
 public:
  // Answers one command line with the bytes to send ("" for silence); runs on the line's thread.
  using Answerer = std::function<std::string(std::string_view line, const LineSettings& settings)>;
  explicit ModuleLinePeer(Answerer answer) : answer_(std::move(answer)) {}
  void OnBytes(const std::string& bytes, LineEnd& line) override;
  // The kept exchanges with a sequence above after, oldest first; safe from any thread.
  std::vector<LineExchange> Recent(uint64_t after) const;

 private:
  void Record(LineExchange exchange);

  Answerer answer_;
  std::string pending_;
  mutable std::mutex historyMutex_;  // guards what follows; never held while answering
  std::deque<LineExchange> history_;
  uint64_t sequence_ = 0;
};
