// Reading the values people type on brix's command line. One rule for every number, in brix's
// own arguments and in CLI11's options alike: decimal unless it starts with 0x (a leading zero
// is still decimal, never octal), no sign, no blanks. Each reader throws CommandFailure with a
// message that names the bad text.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>
#include <vector>

// A 32-bit unsigned value in decimal or 0x hexadecimal; what names it in the message.
uint32_t arguments_Number(const std::string& text, const char* what = "value");
// A decimal number with an optional sign, point and exponent; finite.
float arguments_Float(const std::string& text);
// Bytes as pairs of hexadecimal digits, "DE AD be ef", "de:ad" or "dead-beef".
std::vector<uint8_t> arguments_HexBytes(const std::string& text);

// The number rule for a CLI11 option: rewrites the text to plain decimal before CLI11 converts
// it (CLI11 alone reads a leading zero as octal and wraps "-1" into an unsigned option), and
// refuses what the rule refuses. Put it before any range check.
extern const CLI::Validator kNumberRule;

// Adds a channel-count option of 0..kMaxChannels under name ("-c,--channels", "--inputs"); the
// command asks the option whether it was given.
CLI::Option* arguments_AddChannelCount(CLI::App& command, const char* name, int& count,
                                       const char* help);
// Adds -b,--bit (one output, 0..kMaxChannels - 1) and --state (1 on, 0 off).
void arguments_AddBitOptions(CLI::App& command, int& bit, int& state);

// Refuses a bit at or above the output count ("bit 9 is beyond the 8 outputs (bits 0..7)"), as
// a value that does not fit them.
void arguments_RequireBitFits(int bit, int channels);
// Refuses a value with bits above the given channel count ("0x1FF does not fit 8 outputs");
// channels names what the bits are.
void arguments_RequireFits(uint32_t value, int channels, const std::string& what = "outputs");
