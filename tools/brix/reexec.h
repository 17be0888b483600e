// Running brix again in its own process with a changed environment. The library builds its
// controller when it loads, before main runs, from the environment (BRIX_SIM_ATTACH,
// BRIX_SIM_SERVE, BRIX_SIM): a command that needs another kind of controller starts brix afresh.
#pragma once

#include <signal.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

// A variable to set (a value) or to remove (nullopt).
using EnvironmentChange = std::pair<std::string, std::optional<std::string>>;

// Replaces this process by brix (the file of /proc/self/exe) with arguments (argument 0 included)
// followed by the words of "sim run" that runwords_Take took,
// the environment changed as given and the signals of blocked blocked (the mask outlives exec, so
// every thread of the new process starts with them blocked). Throws CommandFailure when brix
// cannot be started; returns never otherwise.
[[noreturn]] void reexec_Brix(const std::vector<std::string>& arguments,
                              const std::vector<EnvironmentChange>& changes,
                              const sigset_t* blocked = nullptr);
