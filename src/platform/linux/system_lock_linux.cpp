// The system-wide lock as an flock on a file in /run/BrixSDK_CE, a folder only root may write:
// in a folder that anyone may write (/run/lock), another user could make the file first and so
// keep root's programs from taking it. The kernel drops the lock of a process that ends, however
// it ends. A forked child shares its parent's open file, and with it the lock, so it opens the
// file anew.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/system_lock.h"

namespace {

constexpr mode_t kFolderMode = 0755;
constexpr mode_t kFileMode = 0600;

std::string lockFileName(const char* name) {
  return std::string(name) + kSystemLockSuffix;
}

std::string lockPath(const char* name) {
  return std::string(kSystemLockFolder) + "/" + lockFileName(name);
}

// True when info is root's and no one else may change it: group and others have no write right.
bool rootsAlone(const struct stat& info) {
  return info.st_uid == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Opens the lock folder, which root makes when it is missing; never through a link.
int openLockFolder(bool asRoot, std::string* why) {
  if (asRoot && mkdir(kSystemLockFolder, kFolderMode) == 0) chmod(kSystemLockFolder, kFolderMode);
  const int folder = open(kSystemLockFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) {
    *why = errno == ENOENT ? "the folder is missing, and only root makes it" : std::strerror(errno);
    return -1;
  }
  struct stat info {};
  if (fstat(folder, &info) != 0 || !rootsAlone(info)) {
    *why = "its folder is not root's alone";
    close(folder);
    return -1;
  }
  return folder;
}

// Root makes the file, owner-only: another user could otherwise open it and hold the lock to keep
// root's programs waiting. A link is never followed.
int openLockFile(const char* name, std::string* why) {
  const bool asRoot = geteuid() == 0;
  const int folder = openLockFolder(asRoot, why);
  if (folder < 0) return -1;
  const int flags = O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | (asRoot ? O_RDWR | O_CREAT : O_RDONLY);
  // Only root can open root's owner-only file: any other user is told why once.
  const int fd = openat(folder, lockFileName(name).c_str(), flags, kFileMode);
  const int openError = errno;
  close(folder);
  if (fd < 0) {
    *why = openError == ENOENT ? "the file is missing, and only root makes it"
                               : std::strerror(openError);
    return -1;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !rootsAlone(info)) {
    *why = "it is not a file of root's alone";
    close(fd);
    return -1;
  }
  if (asRoot && (info.st_mode & 07777) != kFileMode) fchmod(fd, kFileMode);
  return fd;
}

}  // namespace

bool SystemLock::Enter() {
  std::string why;
  // Opened once per process, whether it could be or not: a file that cannot be had is not asked
  // for again at every sequence. A forked child opens its own.
  const int process = getpid();
  if (openedBy_ != process) {
    Close();
    handle_ = openLockFile(name_, &why);
    openedBy_ = process;
  }
  if (handle_ >= 0) {
    int result;
    while ((result = flock(static_cast<int>(handle_), LOCK_EX)) != 0 && errno == EINTR) {
    }
    held_ = result == 0;
    if (!held_) why = std::strerror(errno);
  }
  if (!held_ && !failureTold_) {
    failureTold_ = true;
    std::fprintf(stderr,
                 "BrixSDK_CE: the lock %s cannot be taken (%s); other processes may interleave "
                 "with this one's hardware sequences\n",
                 lockPath(name_).c_str(), why.c_str());
  }
  return held_;
}

void SystemLock::Leave() {
  if (!held_) return;
  flock(static_cast<int>(handle_), LOCK_UN);
  held_ = false;
}

void SystemLock::Close() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
  handle_ = -1;
  openedBy_ = 0;
  held_ = false;
}
