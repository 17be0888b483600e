/*
 * Turns a program name into the file to execute, searching the PATH of the environment passed in,
 * not the runner's own.
 */
#include "program_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>

namespace {

bool isProgram(const std::string& path) {
  // stat follows links, so a link to an executable file counts; the S_ISREG test keeps out
  // folders, which can pass X_OK too.
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string programpath_Find(const std::string& name, const std::vector<std::string>& environment) {
  if (name.find('/') != std::string::npos) return name;
  std::string path = "/usr/local/bin:/usr/bin:/bin";
  for (const std::string& variable : environment) {
    if (variable.rfind("PATH=", 0) == 0) path = variable.substr(5);
  }
  std::istringstream folders(path);
  std::string folder;
  while (!name.empty() && std::getline(folders, folder, ':')) {
    const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    if (isProgram(candidate)) return candidate;
  }
  throw std::runtime_error(name + ": not found on PATH");
}
