/*
 * Answers questions about paths with POSIX calls: how a path is shaped, what it names, and whether
 * it can be read or written. Reading goes through a descriptor that is opened, checked for its
 * kind and handed out as an intptr_t, which the caller must close. Probing opens nothing: it looks
 * at the name itself, then at what a link leads to, then at the folder around it. Nothing is
 * remembered between calls, so an answer describes only the moment it was taken.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "description/host_files.h"

namespace {

// Reads errno, so it has to run before another call can change it.
std::string withReason(const std::string& path, const char* what) {
  return path + ": " + what + " (" + std::strerror(errno) + ")";
}

// The path with every link and "." or ".." resolved, or "" when it does not exist.
std::string realPathOf(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::string();
  std::string result(resolved);
  std::free(resolved);
  return result;
}

std::string nameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A bare name such as "a.bin" gives ".", because stat and realpath fail on an empty path.
std::string folderOrDot(const std::string& path) {
  const std::string folder = hostfiles_FolderOf(path);
  return folder.empty() ? "." : folder;
}

void probeFolder(const std::string& folder, HostFileInfo* info) {
  struct stat status {};
  info->folderExists = ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
  // Making or renaming a file in a folder takes search permission as well as write permission.
  info->folderWritable = info->folderExists && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

HostFileKind kindOf(mode_t mode) {
  if (S_ISREG(mode)) return HostFileKind::kRegular;
  if (S_ISDIR(mode)) return HostFileKind::kDirectory;
  return HostFileKind::kOther;
}

}  // namespace

bool hostfiles_IsAbsolute(const std::string& path) {
  return !path.empty() && path[0] == '/';
}

std::string hostfiles_FolderOf(const std::string& path) {
  // "/a/b" gives "/a", "/a" gives "/" and "a" gives "".
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string hostfiles_CurrentFolder() {
  char* folder = ::getcwd(nullptr, 0);
  if (folder == nullptr) return std::string();
  std::string result(folder);
  std::free(folder);
  return result;
}

bool hostfiles_Writable(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 &&
         (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && ::access(path.c_str(), W_OK) == 0;
}

intptr_t hostfiles_OpenRegular(const std::string& path, std::string* error) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would wait here, before its kind can be
  // checked.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = withReason(path, "cannot be read");
    return kNoHostFile;
  }
  struct stat status {};
  // Asks the descriptor, not the path, so the file checked is the file read even if the name is
  // moved meanwhile.
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    *error = path + ": is not a regular file";
    return kNoHostFile;
  }
  return fd;
}

int64_t hostfiles_ReadSome(intptr_t file, const std::string& path, char* out, size_t room,
                           std::string* error) {
  ssize_t got;
  do {
    // A signal may interrupt the read before any byte arrives; that is no error, so it is tried
    // again.
    got = ::read(static_cast<int>(file), out, room);
  } while (got < 0 && errno == EINTR);
  if (got < 0) *error = withReason(path, "cannot be read");
  return got;
}

void hostfiles_Close(intptr_t file) {
  ::close(static_cast<int>(file));
}

HostFileInfo hostfiles_Probe(const std::string& path) {
  HostFileInfo info;
  struct stat link {};
  // lstat looks at a link itself. Failure here means that nothing has this name, while failure of
  // stat below means that a link exists but cannot be followed.
  if (::lstat(path.c_str(), &link) != 0) {
    // ENOTDIR means that a part of the path is not a folder. The kind then stays kMissing, and
    // probeFolder leaves folderExists false.
    if (errno != ENOENT && errno != ENOTDIR) {
      info.kind = HostFileKind::kUnreachable;
      info.reason = std::strerror(errno);
      return info;
    }
    // A new file: it is made in the folder as the path names it.
    const std::string folder = realPathOf(folderOrDot(path));
    probeFolder(folder.empty() ? folderOrDot(path) : folder, &info);
    info.identity = folder + "/" + nameOf(path);
    return info;
  }
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    info.kind = errno == ENOENT ? HostFileKind::kDanglingLink : HostFileKind::kUnreachable;
    info.reason = std::strerror(errno);
    return info;
  }
  info.kind = kindOf(status.st_mode);
  info.size = static_cast<uint64_t>(status.st_size);
  info.readable = ::access(path.c_str(), R_OK) == 0;
  info.writable = hostfiles_Writable(path);
  // Saves write beside the file a link leads to.
  probeFolder(folderOrDot(realPathOf(path)), &info);
  // Device and inode stay the same for each name of a file, so links, hard or symbolic, compare
  // equal to their target.
  info.identity = std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
  return info;
}
