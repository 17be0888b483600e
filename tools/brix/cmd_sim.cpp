// brix sim: the virtual controller's description (show the built-in default, check a file and
// summarise what it would build), and the group of the commands on the controller itself.
#include <iostream>
#include <sstream>
#include <string>

#include "commands.h"
#include "module_text.h"
#include "sim_facts.h"

namespace {

// Expects one entry of the summary's memories, whose file is either JSON null, for a memory that
// is not kept, or a string with the place it is kept in.
std::string memoryText(const char* name, const nlohmann::json& memory) {
  const nlohmann::json& file = memory["file"];
  return std::string("  ") + name + ": " +
         (file.is_null() ? "in memory only (lost when the program ends)"
                         : "kept in " + file.get<std::string>()) +
         "\n";
}

// The summary of a checked description: slots, lines with their modules, memories.
std::string summaryText(const std::string& path, const nlohmann::json& summary) {
  std::ostringstream text;
  text << path << ": ok\nslots:\n";
  for (const nlohmann::json& slot : summary["slots"]) {
    text << "  " << slot["slot"].get<int>() << ": " << slot["module"].get<std::string>();
    if (slot.contains("id")) text << " id " << output_Address(slot["id"].get<uint32_t>());
    text << " (" << moduletext_Channels(slot) << ")\n";
  }
  const nlohmann::json& sxCom = summary["sxCom"];
  text << "SX line: "
       << (sxCom.is_null() ? "none (no SX module)" : "COM" + std::to_string(sxCom.get<int>()))
       << "\nlines:\n";
  if (summary["lines"].empty()) text << "  none\n";
  for (const nlohmann::json& line : summary["lines"]) {
    text << "  COM" << line["com"].get<int>() << ":\n";
    for (const nlohmann::json& module : line["modules"]) {
      text << "    " << output_Address(module["address"].get<uint32_t>()) << " ("
           << moduletext_Channels(module) << ", " << module["baudRate"].get<uint32_t>() << " baud"
           << (module["checksum"].get<bool>() ? ", checksum" : "") << ")\n";
    }
  }
  text << "memories:\n"
       << memoryText("eeprom", summary["memories"]["eeprom"])
       << memoryText("sram", summary["memories"]["sram"]);
  return text.str();
}

}  // namespace

void commands_AddSim(CLI::App& app, const Options& options) {
  auto* sim = app.add_subcommand(
      "sim", "The virtual controller: descriptions, serving it, its models' inputs and state");
  sim->require_subcommand(1);
  sim->add_subcommand("default", "Print the built-in default description")->callback([] {
    std::cout << facts_DefaultDescription();
  });
  auto* check = sim->add_subcommand("check", "Check a description file and summarise it");
  auto path = std::make_shared<std::string>();
  check->add_option("file", *path, "Description file (TOML)")->required();
  check->callback([&options, path] {
    nlohmann::json summary = nlohmann::json::parse(facts_DescribeDescription(*path));
    summary["file"] = *path;
    summary["valid"] = true;
    output_Print(options, summary, summaryText(*path, summary));
  });
  commands_AddSimServe(*sim, options);
  commands_AddSimStatus(*sim, options);
  commands_AddSimSet(*sim, options);
  commands_AddSimGet(*sim, options);
  commands_AddSimRun(*sim, options);
}
