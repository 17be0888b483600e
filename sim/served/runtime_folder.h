// Where a served controller keeps what it makes: RUNTIME/brixsim/NAME, RUNTIME being
// $XDG_RUNTIME_DIR when it is set to an absolute path, else /tmp/brixsim-UID. Every folder on the
// way that is ours must be a real folder of this user that nobody else may enter.
#pragma once

#include <string>

// True for a name of 1..64 letters, digits, '.', '_' or '-' that starts with neither '.' nor '-',
// so that a name never reaches outside its folder nor reads as an option.
bool runtimefolder_ValidName(const std::string& name);
// The folder of name, made when missing (mode 0700); "" with the reason in *error.
std::string runtimefolder_Make(const std::string& name, std::string* error);
// The folder of name as it is, checked as runtimefolder_Make checks it; "" with the reason.
std::string runtimefolder_Find(const std::string& name, std::string* error);
