// Where the program to run is: a name with a '/' is a path, any other name is looked up in the
// PATH of the program's environment, as a shell does.
#pragma once

#include <string>
#include <vector>

// The file to execute for name; name itself when no PATH entry has it (exec then reports it).
std::string programpath_Find(const std::string& name, const std::vector<std::string>& environment);
