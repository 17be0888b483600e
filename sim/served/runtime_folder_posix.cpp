/*
 * Builds the path of a controller's folder and accepts it only if both the base folder and the
 * named one pass privateFolder. Make creates missing levels before checking them, Find only
 * checks. The name enters the path unchanged, so it must be one that runtimefolder_ValidName
 * accepts.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "served/runtime_folder.h"

namespace {

constexpr size_t kMaxNameLength = 64;

std::string base() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/brixsim";
  return "/tmp/brixsim-" + std::to_string(geteuid());
}

// A folder we may keep private things in: not a link, ours, closed to group and others.
bool privateFolder(const std::string& path, std::string* error) {
  struct stat info {};
  // lstat looks at a link itself, so a link to a folder fails S_ISDIR below.
  if (lstat(path.c_str(), &info) != 0) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
    *error = path + " is not a folder of this user's alone";
    return false;
  }
  return true;
}

bool makePrivate(const std::string& path, std::string* error) {
  // An existing entry is no error yet: privateFolder decides whether it will do.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  return privateFolder(path, error);
}

}  // namespace

bool runtimefolder_ValidName(const std::string& name) {
  if (name.empty() || name.size() > kMaxNameLength || name[0] == '.' || name[0] == '-')
    return false;
  // unsigned char, because isalnum is undefined for negative values.
  for (const unsigned char c : name) {
    if (std::isalnum(c) == 0 && c != '.' && c != '_' && c != '-') return false;
  }
  return true;
}

std::string runtimefolder_Make(const std::string& name, std::string* error) {
  const std::string folder = base() + "/" + name;
  // Parent first, since mkdir makes one level only.
  if (!makePrivate(base(), error) || !makePrivate(folder, error)) return "";
  return folder;
}

std::string runtimefolder_Find(const std::string& name, std::string* error) {
  const std::string folder = base() + "/" + name;
  if (!privateFolder(base(), error) || !privateFolder(folder, error)) return "";
  return folder;
}
