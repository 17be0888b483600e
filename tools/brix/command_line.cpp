#include "command_line.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kMaxTypos = 2;

size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The subcommand closest to word, or "" when none is within a couple of typing errors.
std::string closest(const std::vector<const CLI::App*>& commands, const std::string& word) {
  std::string best;
  size_t bestDistance = kMaxTypos + 1;
  for (const CLI::App* command : commands) {
    const std::string& name = command->get_name();
    const size_t distance =
        name.rfind(word, 0) == 0 && !word.empty() ? 1 : editDistance(word, name);
    if (distance < bestDistance) {
      best = name;
      bestDistance = distance;
    }
  }
  return best;
}

std::string names(const std::vector<const CLI::App*>& commands) {
  std::string list;
  for (const CLI::App* command : commands) list += (list.empty() ? "" : ", ") + command->get_name();
  return list;
}

// " sim set" for brix sim set: the words after "brix" that lead to command ("" for brix itself).
std::string pathOf(const CLI::App* command) {
  std::string path;
  for (; command->get_parent() != nullptr; command = command->get_parent()) {
    path = " " + command->get_name() + path;
  }
  return path;
}

// Words that end the command line's meaning: help and the documents are printed instead.
bool asksForHelp(const std::string& word) {
  return word == "-h" || word == "--help" || word == "--version" || word == "--man" ||
         word == "--bash-completion";
}

// Whether command or one of the commands above it has the option that word names ("--port",
// "--port=COM8", "-t", "-t20").
bool knowsOption(const CLI::App* command, const std::string& word) {
  const bool shortForm = word.size() > 2 && word[1] != '-';
  const std::string name = shortForm ? word.substr(0, 2) : word.substr(0, word.find('='));
  for (; command != nullptr; command = command->get_parent()) {
    for (const CLI::Option* option : command->get_options()) {
      if (option->check_name(name)) return true;
    }
  }
  return false;
}

}  // namespace

std::string commandline_UnknownCommand(const CLI::App& app, int argc, const char* const* argv) {
  const CLI::App* current = &app;
  std::string unknownOption;  // the first option word that no command on the way has
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--" || asksForHelp(word)) return "";
    if (!word.empty() && word[0] == '-') {
      if (unknownOption.empty() && !knowsOption(current, word)) unknownOption = word;
      continue;
    }
    const auto commands = current->get_subcommands([](const CLI::App*) { return true; });
    if (commands.empty()) return "";
    const auto match = std::find_if(commands.begin(), commands.end(),
                                    [&word](const CLI::App* c) { return c->check_name(word); });
    if (match != commands.end()) {
      current = *match;
      continue;
    }
    const std::string where = pathOf(current);
    const std::string suggestion = closest(commands, word);
    return "unknown command '" + word + "'" +
           (suggestion.empty() ? "" : " (did you mean '" + suggestion + "'?)") + "; brix" + where +
           " has: " + names(commands);
  }
  const auto commands = current->get_subcommands([](const CLI::App*) { return true; });
  if (commands.empty() || current->get_require_subcommand_min() == 0) return "";
  const std::string where = pathOf(current);
  // An unknown option is the mistake to name, not the command it kept from being looked for.
  if (!unknownOption.empty()) {
    return "unknown option '" + unknownOption + "'; brix" + where +
           " needs a command: " + names(commands) + " (brix" + where + " --help tells more)";
  }
  return "a command is needed: brix" + where + " has: " + names(commands) + " (brix" + where +
         " --help tells more)";
}

bool commandline_WantsJson(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) return false;
    if (std::strcmp(argv[i], "--json") == 0) return true;
  }
  return false;
}

void commandline_DescribeGlobals(CLI::App& app, const std::string& globals) {
  for (CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
    command->footer(globals);
    commandline_DescribeGlobals(*command, globals);
  }
  // Defaults of options that take a value; a required option has none, and a help text that
  // names its own default ("the library's 200") says it better than the variable's 0.
  for (CLI::Option* option : app.get_options()) {
    const bool ownDefault = option->get_description().find("(default") != std::string::npos;
    if (option->get_expected_min() > 0 && !option->get_required() && !ownDefault) {
      option->capture_default_str();
    }
  }
}
