/*
 * Turns one module's JSON record into a line of text, taking a missing kind as digital and missing
 * counts as 0.
 */
#include "module_text.h"

std::string moduletext_Channels(const nlohmann::json& module) {
  const std::string kind = module.value("kind", "digital");
  const std::string inputs = std::to_string(module.value("inputCount", 0));
  const std::string outputs = std::to_string(module.value("outputCount", 0));
  if (kind == "analog_input") return kind + ", " + inputs + " channels";
  if (kind == "analog_output") return kind + ", " + outputs + " channels";
  if (kind == "counter") return kind + ", " + inputs + " counters";
  // The default only steers the choice; a missing kind stays unprinted.
  return (module.contains("kind") ? kind + ", " : "") + inputs + " in, " + outputs + " out";
}
