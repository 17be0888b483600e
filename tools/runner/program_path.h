// Where the program to run is: a name with a '/' is a path, any other name is looked up in the
// PATH of the program's environment, as a shell does (an empty entry is the current folder).
#pragma once

#include <string>
#include <vector>

// The file to execute for name: the first regular, executable file of that name on PATH. Throws
// std::runtime_error when there is none, so a name is never run from the current folder by chance.
std::string programpath_Find(const std::string& name, const std::vector<std::string>& environment);
