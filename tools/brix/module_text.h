// How brix names a module's channels in text, for the modules of a description (brix sim check)
// and of the running controller (brix sim get module).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

// The counts that matter for the module's kind ("digital, 8 in, 8 out", "analog_input, 8
// channels", "counter, 4 counters"), from its "kind", "inputCount" and "outputCount"; a module
// without "kind" (a parallel-bus one) is "8 in, 8 out".
std::string moduletext_Channels(const nlohmann::json& module);
