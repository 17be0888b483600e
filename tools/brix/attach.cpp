/*
 * Turns the --attach option into an environment variable for a restarted brix. attach_Apply first
 * has the option stripped from argv and its name checked, then makes sure a virtual controller is
 * in use, and restarts only if the variable does not hold that name yet. When it returns, argc and
 * argv no longer contain the option.
 */
#include "attach.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "output.h"
#include "reexec.h"
#include "sim_facts.h"

namespace {

constexpr size_t kMaxNameLength = 64;
constexpr const char* kVariable = "BRIX_SIM_ATTACH";
constexpr const char* kOption = "--attach";

bool nameCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '_' || c == '-';
}

// The name of --attach at argv[i] (and argv[i + 1] for the separate form), removing the words.
std::string takeOption(int* argc, char** argv, int i) {
  const std::string word = argv[i];
  int used = 1;
  std::string name;
  // "--attach=" and a final "--attach" without a word after it both leave the name empty, which
  // attach_CheckName refuses.
  if (word.size() > std::strlen(kOption)) {
    name = word.substr(std::strlen(kOption) + 1);
  } else if (i + 1 < *argc) {
    name = argv[i + 1];
    used = 2;
  }
  attach_CheckName(name, kOption);
  // The bound includes argv[argc], so the terminating null pointer moves down with the words.
  for (int j = i; j + used <= *argc; ++j) argv[j] = argv[j + used];
  *argc -= used;
  return name;
}

// The name of the last --attach before a "--", or nullopt when there is none.
std::optional<std::string> takeAttach(int* argc, char** argv) {
  std::optional<std::string> name;
  for (int i = 1; i < *argc;) {
    const std::string word = argv[i];
    if (word == "--") break;
    if (word == kOption || word.rfind(std::string(kOption) + "=", 0) == 0) {
      // The index stays put, because the next word has just moved into this position. A later
      // --attach replaces an earlier name, but each one is checked.
      name = takeOption(argc, argv, i);
    } else {
      ++i;
    }
  }
  return name;
}

}  // namespace

void attach_CheckName(const std::string& name, const std::string& what) {
  const bool fits = !name.empty() && name.size() <= kMaxNameLength && name[0] != '.' &&
                    name[0] != '-' && std::all_of(name.begin(), name.end(), nameCharacter);
  if (fits) return;
  throw UsageError(what +
                   " needs a NAME of 1..64 letters, digits, '.', '_' or '-' (not first '.' "
                   "or '-'), not '" +
                   name + "'");
}

void attach_Apply(int* argc, char** argv) {
  const std::optional<std::string> name = takeAttach(argc, argv);
  const char* held = std::getenv(kVariable);
  // A variable that is set but empty counts as not set.
  const bool fromEnvironment = held != nullptr && *held != '\0';
  if (!name && !fromEnvironment) return;
  facts_RequireVirtualController(name ? "brix --attach" : kVariable);
  if (!facts_OnVirtualController()) {
    throw UsageError(
        "BRIX_PORTS=x86 drives the real ports: unset it to attach to a served "
        "virtual controller");
  }
  // After the restart the option is gone and only the variable is left, so brix passes here
  // without starting again.
  if (!name || (fromEnvironment && *name == held)) return;
  reexec_Brix(std::vector<std::string>(argv, argv + *argc), {{kVariable, *name}});
}
