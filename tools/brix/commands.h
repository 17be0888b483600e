// The subcommands of brix; each file adds one (or one group) to the application.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "output.h"

void commands_AddInfo(CLI::App& app, const Options& options);
void commands_AddScan(CLI::App& app, const Options& options);
void commands_AddDigitalIo(CLI::App& app, const Options& options);
void commands_AddSim(CLI::App& app, const Options& options);
// The commands of brix sim that work on the virtual controller itself: serve it to other
// processes, show what is served, set what the outside world feeds it, read its models' state.
void commands_AddSimServe(CLI::App& sim, const Options& options);
void commands_AddSimStatus(CLI::App& sim, const Options& options);
void commands_AddSimSet(CLI::App& sim, const Options& options);
void commands_AddSimGet(CLI::App& sim, const Options& options);
// brix sim run: a controller program whose port instructions the virtual controller serves.
void commands_AddSimRun(CLI::App& sim, const Options& options);
void commands_AddMemory(CLI::App& app, const Options& options);
void commands_AddIo(CLI::App& app, const Options& options);
void commands_AddSend(CLI::App& app, const Options& options);
void commands_AddInterrupts(CLI::App& app, const Options& options);
// The command that raises slot interrupts, under parent as name (brix irq raise, brix sim set irq).
void commands_AddRaise(CLI::App& parent, const std::string& name, const Options& options);
void commands_AddWatchdog(CLI::App& app, const Options& options);
void commands_AddUart(CLI::App& app, const Options& options);
