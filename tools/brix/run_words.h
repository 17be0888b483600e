// The words of "brix sim run" after the command: the program's and its arguments, which are
// not brix's to parse (a "--" or an option among them belongs to the program).
#pragma once

#include <string>
#include <vector>

// Takes the words after "sim run" out of argv (leaving a lone --help or -h to brix), when the
// command line is brix [OPTIONS] sim run; an --attach NAME right after run stays brix's option.
// Before anything else looks at argv.
void runwords_Take(int* argc, char** argv);
// The words taken.
const std::vector<std::string>& runwords_Taken();
