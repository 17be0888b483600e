// brix's own documents, generated from its command tree so that they never drift from --help:
// the brix(1) manual page (roff) and a bash completion script. The build writes both with the
// hidden flags --man and --bash-completion and installs them.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

std::string selfdocs_ManPage(const CLI::App& app, const std::string& version);
std::string selfdocs_BashCompletion(const CLI::App& app);
