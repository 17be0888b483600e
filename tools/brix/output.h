// How brix reports: plain text for people, JSON (--json) for scripts, and the library's error
// message with a non-zero exit status on failure.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

struct Options {
  bool json = false;
  std::vector<std::string> commandLine;  // brix's arguments, argument 0 first (--attach taken out)
};

// Exit statuses: a failed command, and a command line that cannot be run (as getopt tools do).
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Thrown by a command that failed; main prints it and exits with status 1. A record of what
// was done before the failure goes into the JSON error document.
struct CommandFailure : std::runtime_error {
  explicit CommandFailure(const std::string& message,
                          nlohmann::json done = nlohmann::json::object())
      : std::runtime_error(message), record(std::move(done)) {}
  nlohmann::json record;
};
// Thrown for arguments that no command can run with (a bad number, an address out of range);
// main prints it and exits with status 2, as for CLI11's own refusals.
struct UsageError : CommandFailure {
  using CommandFailure::CommandFailure;
};

// A failure described by the calling thread's last error code and its message, with the
// library's text exactly and what brix knows beside it (context, after a "; ").
[[noreturn]] void output_FailWithLastError(const std::string& what,
                                           const std::string& context = "");
// The same for a code read before: the context's own calls may change the last error.
[[noreturn]] void output_FailWithCode(const std::string& what, uint32_t code,
                                      const std::string& context);
// "<message> (0x<code>)", or a note that the call left no code.
std::string output_ErrorText(uint32_t code);

// Prints json when --json was given, else text.
void output_Print(const Options& options, const nlohmann::json& json, const std::string& text);
// Prints a result that is also a failure: the text at once (stdout), the JSON as part of the
// one error document main prints; then throws CommandFailure(message).
[[noreturn]] void output_PrintFailure(const Options& options, const nlohmann::json& json,
                                      const std::string& text, const std::string& message);
// Reports a failure on stderr ("brix: message"), or with --json as {"error": message} on stdout
// (so that a script reads one JSON document whatever happened), with the record's fields.
void output_PrintError(bool json, const std::string& message,
                       const nlohmann::json& record = nlohmann::json::object());

// Draws a progress bar on stderr, ended by a newline when done reaches total. Only a terminal
// gets it: redrawn bars would flood a log or a pipe.
void output_Progress(uint64_t done, uint64_t total, const std::string& note = "");

std::string output_Hex(uint32_t value, int digits);
// An address or offset as people and the protocol write it: "0x" and at least digits digits.
std::string output_Address(uint32_t value, int digits = 2);
// A digital value of channels bits in as many hex digits as they need, at least two ("0x5A",
// "0x00A5").
std::string output_Digital(uint32_t value, int channels);
// "1 byte", "2 bytes"; many is the plural when it is not unit + "s".
std::string output_Count(uint64_t count, const std::string& unit, const std::string& many = "");
// "1 0 1 1 ..." from bit 0 up, for count bits.
std::string output_Bits(uint32_t value, int count);
