// The host's files on Linux: descriptors, an fsync before the rename, and rename(2), which
// replaces a file in one step.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/host_files.h"
#include "written_file.h"

namespace {

std::string nameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A bare name such as "eeprom.bin" has the folder "", on which stat and realpath fail, so "."
// stands in for it.
std::string folderOrDot(const std::string& path) {
  const std::string folder = hostfiles_FolderOf(path);
  return folder.empty() ? "." : folder;
}

void probeFolder(const std::string& folder, HostFileInfo* info) {
  struct stat status {};
  info->folderExists = ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
  // Making or renaming a file in a folder takes search permission (X_OK) as well as write
  // permission.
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
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  // For "/image" the slash is at 0 and substr would give "", which callers take for the current
  // folder; "a/b" gives "a".
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string hostfiles_CurrentFolder() {
  // Given a null buffer, getcwd allocates one of the needed size, which has to be freed here once
  // copied.
  char* folder = ::getcwd(nullptr, 0);
  if (folder == nullptr) return std::string();
  std::string result(folder);
  std::free(folder);
  return result;
}

std::string hostfiles_RealPath(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::string();
  std::string result(resolved);
  std::free(resolved);
  return result;
}

bool hostfiles_Exists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

bool hostfiles_Writable(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 &&
         (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && ::access(path.c_str(), W_OK) == 0;
}

HostFileInfo hostfiles_Probe(const std::string& path) {
  HostFileInfo info;
  struct stat link {};
  // lstat looks at the link itself, so a link to a missing file passes here and fails only at the
  // stat below; that tells kDanglingLink from kMissing.
  if (::lstat(path.c_str(), &link) != 0) {
    // ENOTDIR means that a part of the path is a file, not a folder. It counts as missing too, and
    // probeFolder then leaves folderExists false.
    if (errno != ENOENT && errno != ENOTDIR) {
      info.kind = HostFileKind::kUnreachable;
      info.reason = std::strerror(errno);
      return info;
    }
    // A new file: it is made in the folder as the path names it.
    const std::string folder = hostfiles_RealPath(folderOrDot(path));
    // The resolved folder is empty when it cannot be resolved; the folder as written is probed
    // instead.
    probeFolder(folder.empty() ? folderOrDot(path) : folder, &info);
    // There is no inode yet, so the resolved folder and the name identify the file: "a/x" and
    // "./a/x" come out equal.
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
  probeFolder(folderOrDot(hostfiles_RealPath(path)), &info);
  // An inode number is unique only within its device, so both are needed; hard links and symbolic
  // links to one file compare equal.
  info.identity = std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
  return info;
}

namespace hostos {

std::string LastReason() {
  return std::strerror(errno);
}

Opened OpenRegular(const std::string& path, intptr_t* file) {
  // With O_NONBLOCK, opening a FIFO that has no writer returns at once. The kind is then checked
  // on the descriptor, so the file checked is the file read even if the path changes meanwhile.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? Opened::kMissing : Opened::kFailed;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return Opened::kNotRegular;
  }
  *file = fd;
  return Opened::kFile;
}

int64_t ReadSome(intptr_t file, char* out, size_t room) {
  ssize_t got;
  // A signal may interrupt a read before any data arrive; that is no failure, so the read is
  // repeated.
  do {
    got = ::read(static_cast<int>(file), out, room);
  } while (got < 0 && errno == EINTR);
  return got;
}

void Close(intptr_t file) {
  ::close(static_cast<int>(file));
}

Replaced Replace(const std::string& target, const std::string& temporary, const uint8_t* data,
                 size_t size, bool exists) {
  struct stat info {};
  // Stops before the temporary file is made, so there is nothing to remove.
  if (exists && ::stat(target.c_str(), &info) != 0) return Replaced::kNotWritten;
  const int fd = writtenfile_CreateNew(temporary);
  if (fd < 0) return Replaced::kNotCreated;
  // A replaced file keeps its own permissions, a new one gets the process's default; either is
  // given only once the data are in, so that nobody else can open the file while they go in.
  const mode_t mode = exists ? info.st_mode & 07777 : writtenfile_DefaultMode();
  // The order matters: fsync puts the data on disk before the rename can make them the target, and
  // each step runs only if the one before succeeded.
  bool saved = writtenfile_WriteAll(fd, data, size) && ::fsync(fd) == 0 && ::fchmod(fd, mode) == 0;
  // Kept at once, since close and unlink may change errno; it matters only when saved is false.
  int failure = errno;
  // The descriptor is closed in either case, but a close error counts only if nothing failed
  // earlier, so the first reason is reported.
  if (::close(fd) != 0 && saved) {
    saved = false;
    failure = errno;
  }
  if (saved && ::rename(temporary.c_str(), target.c_str()) != 0) {
    saved = false;
    failure = errno;
  }
  if (saved) return Replaced::kDone;
  ::unlink(temporary.c_str());
  // hostfiles_Replace asks LastReason() after this returns, so the reason must outlast the unlink.
  errno = failure;
  return Replaced::kNotWritten;
}

std::vector<FolderEntry> Siblings(const std::string& path, std::string* name) {
  *name = nameOf(path);
  const std::string folder = hostfiles_FolderOf(path);
  // Gives "" for a bare name, "/" for the root and "/var/" for "/var", so that prefix plus name is
  // a usable path.
  const std::string prefix = folder.empty() ? "" : folder == "/" ? "/" : folder + "/";
  std::vector<FolderEntry> entries;
  DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
  // A folder that cannot be listed yields no entries, so hostfiles_RemoveStale removes nothing
  // there.
  if (listing == nullptr) return entries;
  while (const dirent* entry = ::readdir(listing)) {
    entries.push_back({entry->d_name, prefix + entry->d_name});
  }
  ::closedir(listing);
  return entries;
}

void Remove(const std::string& path) {
  ::unlink(path.c_str());
}

bool OpenWritten(const std::string& path, intptr_t* file, bool* made) {
  mode_t newMode = 0;
  const int fd = writtenfile_OpenReplacing(path, &newMode);
  if (fd < 0) return false;
  *file = fd;
  *made = newMode != 0;
  return true;
}

bool WriteAll(intptr_t file, const char* data, size_t size) {
  return writtenfile_WriteAll(static_cast<int>(file), data, size);
}

bool CloseWritten(intptr_t file, const std::string&, bool made) {
  const int fd = static_cast<int>(file);
  // The permissions are set through the descriptor, so this comes before close; close runs even if
  // it fails, and the earlier errno is then put back.
  const bool moded = !made || ::fchmod(fd, writtenfile_DefaultMode()) == 0;
  const int failure = errno;
  const bool closed = ::close(fd) == 0;
  if (!moded) errno = failure;
  return moded && closed;
}

uint64_t ProcessId() {
  return static_cast<uint64_t>(::getpid());
}

bool ProcessRuns(uint64_t pid) {
  // Signal 0 delivers nothing and only checks the process. EPERM means it exists under another
  // user, so only ESRCH counts as gone. The caller skips pid 0, which kill would take as its own
  // process group.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

}  // namespace hostos
