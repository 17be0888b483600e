// How brix reports: plain text for people, JSON (--json) for scripts, and the library's error
// message with a non-zero exit status on failure.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

struct Options {
  bool json = false;
};

// Thrown by a command that failed; main prints it and exits with status 1.
struct CommandFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A failure described by the calling thread's last error code and its message.
[[noreturn]] void output_FailWithLastError(const std::string& what);

// Prints json when --json was given, else text.
void output_Print(const Options& options, const nlohmann::json& json, const std::string& text);

// Draws a progress bar on stderr, ended by a newline when done reaches total. Only a terminal
// gets it: redrawn bars would flood a log or a pipe.
void output_Progress(uint64_t done, uint64_t total, const std::string& note = "");

std::string output_Hex(uint32_t value, int digits);
// "1 0 1 1 ..." from bit 0 up, for count bits.
std::string output_Bits(uint32_t value, int count);
