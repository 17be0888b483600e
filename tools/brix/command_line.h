// What brix does with a command line before CLI11 parses it: catch a mistyped subcommand with a
// suggestion, and give every subcommand's help the global options and the defaults.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

// A message for the first word that names no subcommand where one is needed ("unknown command
// 'infoo' (did you mean 'info'?)") or for a missing subcommand ("a command is needed: brix mem
// has: size, read, write"), or "" when the command line names its command (or asks for help).
std::string commandline_UnknownCommand(const CLI::App& app, int argc, const char* const* argv);
// True when argv carries --json, so that even a refused command line is reported as JSON.
bool commandline_WantsJson(int argc, const char* const* argv);
// Adds the global options' description to the help of app and of each of its subcommands, and
// shows every option's default.
void commandline_DescribeGlobals(CLI::App& app, const std::string& globals);
