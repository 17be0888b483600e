// The kinds of serial modules (remote modules on a line, SX modules in a slot) and their names,
// as descriptions, the gateway's configuration, brix and the front panel write them. The virtual
// controller and the tools compile it in; BrixSim.h numbers the kinds alike (BRIXSIM_MODULE_...).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

enum class ModuleKind : uint8_t { kDigital, kAnalogInput, kAnalogOutput, kCounter };

// Indexed by ModuleKind; each a whole literal, so data() is terminated.
constexpr std::string_view kModuleKindNames[] = {"digital", "analog_input", "analog_output",
                                                 "counter"};
static_assert(std::size(kModuleKindNames) == static_cast<size_t>(ModuleKind::kCounter) + 1,
              "a name for every ModuleKind");

// The kind called name; false when none is.
constexpr bool modulekind_Find(std::string_view name, ModuleKind* kind) {
  for (size_t index = 0; index < std::size(kModuleKindNames); ++index) {
    if (kModuleKindNames[index] == name) {
      *kind = static_cast<ModuleKind>(index);
      return true;
    }
  }
  return false;
}

constexpr std::string_view modulekind_Name(ModuleKind kind) {
  return kModuleKindNames[static_cast<size_t>(kind)];
}

// Every name, for messages: "digital, analog_input, analog_output, counter".
inline std::string modulekind_NameList() {
  std::string list;
  for (const std::string_view name : kModuleKindNames) {
    if (!list.empty()) list += ", ";
    list += name;
  }
  return list;
}
