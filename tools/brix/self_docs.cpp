/*
 * Walks the CLI11 command tree and writes two texts from it, a roff manual page and a bash
 * completion script. Both walks visit a command before its subcommands and hand down the path of
 * names that led there, "" for the root. For the script the tree becomes two shell case tables,
 * one of the words that may follow a command path and one of the choices for its numbered
 * arguments; fixed shell functions look both up with what the user has typed. The global options,
 * exit statuses and environment variables of the page are literal text, so a change to those has
 * to be made here by hand.
 */
#include "self_docs.h"

#include <sstream>
#include <vector>

namespace {

std::vector<const CLI::App*> subcommandsOf(const CLI::App& app) {
  // The filter that accepts everything matters: without one CLI11 returns only the subcommands
  // that were parsed from the command line.
  return app.get_subcommands([](const CLI::App*) { return true; });
}

// Options that the reader should see (the help flag and hidden options are left out).
std::vector<const CLI::Option*> visibleOptions(const CLI::App& app) {
  // CLI11 marks a hidden option by an empty group name.
  return app.get_options([&app](const CLI::Option* option) {
    return !option->get_group().empty() && option != app.get_help_ptr();
  });
}

// Text safe for roff: a backslash written as \e (roff's printable backslash), '-' as \- so that
// it prints as a minus and options can be searched for and copied, and a leading dot or quote
// kept from being a request by \&.
std::string roff(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  // roff reads a dot or quote as a request only at the start of a line, so a text with line breaks
  // must not begin an inner line with one.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
  return out;
}

std::string optionLabel(const CLI::Option& option) {
  // A purely positional argument is labelled by its positional name. An option that also has flags
  // is labelled by all of them, as in "-p,--port".
  std::string label = option.get_name(option.get_positional() && !option.nonpositional(), true);
  // The type name follows only where a value must be given; a plain flag expects none, and a
  // positional is shown by its name alone.
  if (option.get_expected_min() > 0 && option.nonpositional())
    label += " " + option.get_type_name();
  return label;
}

void manCommand(std::ostringstream& page, const CLI::App& command, const std::string& path) {
  const auto children = subcommandsOf(command);
  // The root gets no section of its own and serves only to start the recursion; the GLOBAL OPTIONS
  // text covers its options.
  if (!path.empty()) {
    page << ".SS \"" << roff(path) << "\"\n" << roff(command.get_description()) << "\n";
    for (const CLI::Option* option : visibleOptions(command)) {
      page << ".TP\n.B " << roff(optionLabel(*option)) << "\n" << roff(option->get_description());
      if (!option->get_default_str().empty()) {
        page << " (default: " << roff(option->get_default_str()) << ")";
      }
      if (option->get_required()) page << " (required)";
      page << "\n";
    }
  }
  for (const CLI::App* child : children) {
    // The path grows by one name a level: "sim" below the root becomes "brix sim", and "run" below
    // that "brix sim run".
    manCommand(page, *child, (path.empty() ? "brix" : path) + " " + child->get_name());
  }
}

// The names a positional argument takes: the set of a CLI::IsMember check ("TEXT:{sram,eeprom}"),
// the line names for a configuration string, else none.
std::string positionalWords(const CLI::Option& option) {
  // Shell code rather than a list of words: bash expands it each time _brix_positional runs, so
  // the line names are those of that moment.
  if (option.get_name() == "config") return "$(_brix_lines)";
  const std::string type = option.get_type_name();
  const size_t open = type.find(":{");
  const size_t close = type.find('}', open);
  // Both marks must be found before the cut. In "TEXT:{sram,eeprom}" open is 4 and close 17, so 11
  // characters are taken from index 6, "sram,eeprom", and the comma then becomes a blank.
  if (open == std::string::npos || close == std::string::npos) return "";
  std::string words = type.substr(open + 2, close - open - 2);
  for (char& c : words) c = c == ',' ? ' ' : c;
  return words;
}

// Adds the command's line to the words table under its path, and a line to the positionals table
// for each argument with known choices, under the path, a blank and the argument's index. That
// second key must match the shell's "$path $arguments" exactly, so the index counts from 0 as
// arguments does.
void completionCase(std::ostringstream& words, std::ostringstream& positionals,
                    const CLI::App& command, const std::string& path) {
  std::string list;
  for (const CLI::App* child : subcommandsOf(command)) list += child->get_name() + " ";
  for (const CLI::Option* option : visibleOptions(command)) {
    if (!option->nonpositional()) continue;
    // CLI11 keeps these names without their dashes, so they are put back here.
    for (const std::string& name : option->get_lnames()) list += "--" + name + " ";
    for (const std::string& name : option->get_snames()) list += "-" + name + " ";
  }
  // The global options, once (the root command has --json among its own).
  if (list.find("--json ") == std::string::npos) list += "--json ";
  // Added by hand because visibleOptions leaves the help flag out.
  list += "--help";
  words << "    \"" << path << "\") words=\"" << list << "\" ;;\n";
  int index = 0;
  // All options rather than the visible ones: a hidden positional still takes up a place on the
  // command line, so it must be counted for the later indexes to be right.
  for (const CLI::Option* option : command.get_options()) {
    if (option->nonpositional()) continue;
    const std::string choices = positionalWords(*option);
    if (!choices.empty()) {
      positionals << "    \"" << path << " " << index << "\") words=\"" << choices << "\" ;;\n";
    }
    ++index;
  }
  for (const CLI::App* child : subcommandsOf(command)) {
    // Paths here lack the "brix" of the manual page, since the shell loop starts at the word after
    // the program's name.
    completionCase(words, positionals, *child,
                   path.empty() ? child->get_name() : path + " " + child->get_name());
  }
}

}  // namespace

std::string selfdocs_ManPage(const CLI::App& app, const std::string& version) {
  std::ostringstream page;
  // The NAME line takes the root description from two characters after its first colon, so that
  // description must keep the form "name: text".
  page << ".TH BRIX 1 \"\" \"" << roff(version) << "\" \"User Commands\"\n"
       << ".SH NAME\nbrix \\- "
       << roff(app.get_description().substr(app.get_description().find(':') + 2))
       << "\n.SH SYNOPSIS\n.B brix\n[\\-\\-json] \\fICOMMAND\\fR [\\fIARGUMENTS\\fR] "
          "[\\fIOPTIONS\\fR]\n"
       << ".SH DESCRIPTION\n"
          "brix drives the controller through the BrixSDK_CE library: by default the virtual "
          "controller that the environment variable BRIX_SIM describes (the built-in one when it "
          "is unset). Each run is its own process with its own virtual controller (memories last "
          "from one run to the next only when the description names their files); with "
          "\\-\\-attach \\fINAME\\fR brix works on the virtual controller that "
          "\\fBbrix sim serve \\-\\-name\\fR \\fINAME\\fR serves to every process of the "
          "user instead.\n"
          ".PP\nNumbers are decimal unless they start with 0x; a leading zero is no octal prefix, "
          "and signs and blanks are refused. Addresses and offsets print in hex with 0x. A FILE "
          "of \\- is stdin or stdout.\n"
       << ".SH GLOBAL OPTIONS\n.TP\n.B \\-\\-json\nPrint results, and errors, as one JSON "
          "document on stdout.\n.TP\n.B \\-\\-help\nHelp of brix or of a command.\n.TP\n"
          ".B \\-\\-version\nThe tool's and the library's versions.\n"
          ".TP\n.B \\-\\-attach \\fINAME\\fR\nWork on the virtual controller that "
          "\\fBbrix sim serve \\-\\-name\\fR \\fINAME\\fR serves.\n"
       << ".SH COMMANDS\n";
  manCommand(page, app, "");
  // These statuses repeat kExitFailure and kExitUsage of output.h as text and must change with
  // them.
  page << ".SH EXIT STATUS\n.TP\n0\nDone.\n.TP\n1\nThe command failed (the library's error "
          "message, and what brix knows beside it, on stderr, or as {\"error\": ...} with "
          "\\-\\-json).\n.TP\n2\nThe command line was refused (unknown command or option, bad "
          "number, address out of range).\n"
       << ".SH ENVIRONMENT\n.TP\n.B BRIX_SIM\nThe virtual controller's description file.\n.TP\n"
          ".B BRIX_SIM_ATTACH\nThe name of a served virtual controller to attach to, as "
          "\\-\\-attach.\n.TP\n"
          ".B BRIX_PORTS\nsim (the default of a development build) or x86, the real port "
          "instructions of a controller (the only backend of a controller build).\n"
          ".TP\n.B BRIX_COM\\fIn\\fR\nThe device that COM\\fIn\\fR opens when the virtual "
          "controller has no line of that number (else /dev/ttyS\\fIn\\-1\\fR).\n"
       << ".SH SEE ALSO\nThe BrixSDK_CE documents brix.md (commands and their JSON) and "
          "testing-control-programs.md.\n";
  return page.str();
}

std::string selfdocs_BashCompletion(const CLI::App& app) {
  std::ostringstream words;
  // One walk fills both tables, but they belong in different shell functions, so each has its own
  // stream until the script is put together.
  std::ostringstream positionals;
  completionCase(words, positionals, app, "");
  // For "brix --attach lab sim get " the loop skips lab, path grows to "sim" and then "sim get",
  // and arguments is 0, so the lookups use "sim get" and "sim get 0". A word counts as a command
  // when the words table lists it for the path so far, which makes that table serve both to follow
  // the line and to complete it. _brix_lines sees the attach local to _brix because bash functions
  // see their caller's locals; the lookup functions declare their own words so as not to overwrite
  // the caller's.
  std::ostringstream script;
  // The word loop follows the commands typed so far and counts the arguments after the last
  // one; --attach NAME is kept, so that the line names come from the controller meant. Served
  // names are the folders of the runtime directory that brix sim serve makes.
  script
      << "# bash completion for brix, generated by brix --bash-completion\n"
         "_brix() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} path=\"\" word words i arguments=0 attach=\"\"\n"
         "  for ((i = 1; i < COMP_CWORD; ++i)); do\n"
         "    word=${COMP_WORDS[i]}\n"
         "    case $word in\n"
         "      --attach) attach=${COMP_WORDS[i+1]}; ((++i)); continue ;;\n"
         "      --attach=*) attach=${word#--attach=}; continue ;;\n"
         "      -*) continue ;;\n"
         "    esac\n"
         "    case \" $(_brix_words \"$path\") \" in\n"
         "      *\" $word \"*) path=${path:+$path }$word; arguments=0 ;;\n"
         "      *) ((++arguments)) ;;\n"
         "    esac\n"
         "  done\n"
         "  case ${COMP_WORDS[COMP_CWORD-1]} in\n"
         "    -o | --output | -i | --input) COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n"
         "    --attach) COMPREPLY=($(compgen -W \"$(_brix_served)\" -- \"$cur\")); return ;;\n"
         "    -p | --port) COMPREPLY=($(compgen -W \"$(_brix_lines)\" -- \"$cur\")); return ;;\n"
         "  esac\n"
         "  if [[ $cur == --attach=* ]]; then\n"
         "    COMPREPLY=($(compgen -P --attach= -W \"$(_brix_served)\" -- \"${cur#--attach=}\"))\n"
         "    return\n"
         "  fi\n"
         "  words=\"$(_brix_words \"$path\") $(_brix_positional \"$path $arguments\")\"\n"
         "  [[ $path == \"sim check\" || $path == \"sim serve\" ]] &&\n"
         "    words=\"$words $(compgen -f -- \"$cur\")\"\n"
         "  COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
         "}\n"
         "_brix_served() {\n"
         "  local folder=/tmp/brixsim-$EUID\n"
         "  [[ $XDG_RUNTIME_DIR == /* ]] && folder=$XDG_RUNTIME_DIR/brixsim\n"
         "  [[ -d $folder ]] && (cd \"$folder\" && compgen -d)\n"
         "}\n"
         "_brix_lines() {\n"
         "  \"${COMP_WORDS[0]}\" ${attach:+--attach \"$attach\"} uart list 2>/dev/null | cut -d: "
         "-f1\n"
         "}\n"
         "_brix_words() {\n"
         "  local words=\"\"\n"
         "  case $1 in\n"
      << words.str()
      << "  esac\n  echo \"$words\"\n}\n"
         "_brix_positional() {\n"
         "  local words=\"\"\n"
         "  case $1 in\n"
      << positionals.str() << "  esac\n  echo \"$words\"\n}\ncomplete -o default -F _brix brix\n";
  return script.str();
}
