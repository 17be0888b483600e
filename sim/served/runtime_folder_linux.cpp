#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/host_files.h"
#include "served/runtime_folder.h"

namespace {

constexpr size_t kMaxNameLength = 64;
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

void closeFd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// RUNTIME with its links resolved, and the private folder kept in it.
struct Base {
  std::string runtime;
  std::string own;
};

bool base(Base* out, std::string* error, bool* missing) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const bool given = runtime != nullptr && runtime[0] == '/';
  const std::string resolved = hostfiles_RealPath(given ? runtime : "/tmp");
  if (resolved.empty()) {
    *missing = errno == ENOENT;
    *error = std::string(given ? runtime : "/tmp") + ": " + std::strerror(errno);
    return false;
  }
  out->runtime = resolved;
  out->own = given ? "brixsim" : "brixsim-" + std::to_string(geteuid());
  return true;
}

// Nobody but root and this user may change what a folder on the way holds, or, in a sticky
// folder, remove or rename what this user keeps there.
bool trustedOnTheWay(int folder, const std::string& path, std::string* error) {
  struct stat info {};
  if (fstat(folder, &info) != 0) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  if (info.st_uid != 0 && info.st_uid != geteuid()) {
    *error = path + " belongs to another user: no place for a served controller";
    return false;
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0) {
    *error = path + " can be changed by other users and is not sticky: no place for a served " +
             "controller";
    return false;
  }
  return true;
}

// Opens every folder of an absolute path without links from "/" down, each checked as a folder
// on the way; the descriptor of the last, or -1 with the reason.
int openTrusted(const std::string& path, std::string* error, bool* missing) {
  int folder = open("/", kFolderFlags);
  std::string reached;
  size_t at = 1;
  while (folder >= 0 && trustedOnTheWay(folder, reached.empty() ? "/" : reached, error)) {
    if (at >= path.size()) return folder;
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(at, end - at);
    at = end + 1;
    if (part.empty()) continue;
    reached += "/" + part;
    const int next = openat(folder, part.c_str(), kFolderFlags);
    if (next < 0) {
      *missing = errno == ENOENT;
      *error = reached + ": " + std::strerror(errno);
    }
    closeFd(&folder);
    folder = next;
  }
  closeFd(&folder);
  return -1;
}

// The folder name in parent, made when asked (mode 0700): not a link, ours, closed to group and
// others; its descriptor, or -1 with the reason.
int openPrivate(int parent, const std::string& name, const std::string& path, bool make,
                std::string* error, bool* missing) {
  if (make && mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = path + ": " + std::strerror(errno);
    return -1;
  }
  int folder = openat(parent, name.c_str(), kFolderFlags);
  struct stat info {};
  if (folder < 0 || fstat(folder, &info) != 0) {
    *missing = errno == ENOENT;
    *error = path + ": " + (errno == ELOOP ? "a link, not a folder" : std::strerror(errno));
    closeFd(&folder);
    return -1;
  }
  if (info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
    *error = path + " is not a folder of this user's alone";
    closeFd(&folder);
  }
  return folder;
}

}  // namespace

bool runtimefolder_ValidName(const std::string& name) {
  if (name.empty() || name.size() > kMaxNameLength || name[0] == '.' || name[0] == '-')
    return false;
  for (const unsigned char c : name) {
    if (std::isalnum(c) == 0 && c != '.' && c != '_' && c != '-') return false;
  }
  return true;
}

RuntimeFolder::~RuntimeFolder() {
  closeFd(&folder_);
  closeFd(&parent_);
}

bool RuntimeFolder::Make(const std::string& name, std::string* error) {
  bool missing = false;
  return Open(name, true, error, &missing);
}

bool RuntimeFolder::Find(const std::string& name, std::string* error, bool* missing) {
  *missing = false;
  return Open(name, false, error, missing);
}

bool RuntimeFolder::Open(const std::string& name, bool make, std::string* error, bool* missing) {
  Base where;
  if (!base(&where, error, missing)) return false;
  int runtime = openTrusted(where.runtime, error, missing);
  if (runtime < 0) return false;
  const std::string own = where.runtime + "/" + where.own;
  parent_ = openPrivate(runtime, where.own, own, make, error, missing);
  closeFd(&runtime);
  if (parent_ < 0) return false;
  path_ = own + "/" + name;
  name_ = name;
  folder_ = openPrivate(parent_, name, path_, make, error, missing);
  return folder_ >= 0;
}

std::string RuntimeFolder::Through(const std::string& entry) const {
  return "/proc/self/fd/" + std::to_string(folder_) + "/" + entry;
}

void RuntimeFolder::Remove() const {
  unlinkat(parent_, name_.c_str(), AT_REMOVEDIR);
}
