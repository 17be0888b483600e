// What the page changes: one named action with its JSON arguments, applied through BrixSim.h at
// once, so the program's next read sees it.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

// Applies action with arguments; "" on success, else why it was refused.
std::string panel_Apply(const std::string& action, const nlohmann::json& arguments);
