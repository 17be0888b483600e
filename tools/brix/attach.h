// brix --attach NAME: the tool on a served virtual controller (brix sim serve --name NAME). The
// library attaches when it loads with BRIX_SIM_ATTACH=NAME in the environment, so the option
// becomes that variable and brix starts again.
#pragma once

#include <string>

// Refuses (UsageError) a name that cannot name a served controller: 1..64 letters, digits, '.',
// '_' and '-', not starting with '.' or '-' (the name is a folder of the runtime directory, so
// "..", "/" and the like never reach a path). what names the option in the message.
void attach_CheckName(const std::string& name, const std::string& what);

// Takes --attach NAME (or --attach=NAME) out of argv, before a "--" (the words of "sim run" are
// taken already, and a new start gets them back). When the option names a controller that
// BRIX_SIM_ATTACH does not hold, brix starts again with BRIX_SIM_ATTACH=NAME and without the
// option (and never returns). Refuses a missing or bad name, and attaching (by the
// option or by the variable) where brix has no virtual controller to attach: a controller build
// (CommandFailure) or BRIX_PORTS=x86 (UsageError), which would drive real ports instead.
void attach_Apply(int* argc, char** argv);
