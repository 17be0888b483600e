// The subcommands of brix; each file adds one (or one group) to the application.
#pragma once

#include <CLI/CLI.hpp>

#include "output.h"

void commands_AddInfo(CLI::App& app, const Options& options);
void commands_AddScan(CLI::App& app, const Options& options);
void commands_AddDigitalIo(CLI::App& app, const Options& options);
void commands_AddSim(CLI::App& app, const Options& options);
void commands_AddMemory(CLI::App& app, const Options& options);
void commands_AddIo(CLI::App& app, const Options& options);
void commands_AddSend(CLI::App& app, const Options& options);
void commands_AddInterrupts(CLI::App& app, const Options& options);
void commands_AddWatchdog(CLI::App& app, const Options& options);
void commands_AddUart(CLI::App& app, const Options& options);
