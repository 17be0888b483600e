// The system-wide lock as an flock on a file in /run/lock. The kernel drops the lock of a process
// that ends, however it ends. A forked child shares its parent's open file, and with it the lock,
// so it opens the file anew.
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

constexpr const char* kLockFolder = "/run/lock";

std::string lockPath(const char* name) {
  return std::string(kLockFolder) + "/" + name + ".lock";
}

// Anyone may make files in /run/lock: a file that another user made (and may hold) is refused,
// and a link is never followed.
int openLockFile(const std::string& path, std::string* why) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) {
    *why = std::strerror(errno);
    return -1;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      (info.st_uid != geteuid() && info.st_uid != 0)) {
    *why = "it is not a file of this user's or root's own";
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool SystemLock::Enter() {
  std::string why;
  if (handle_ >= 0 && openedBy_ != getpid()) Close();
  if (handle_ < 0) {
    handle_ = openLockFile(lockPath(name_), &why);
    openedBy_ = getpid();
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
  held_ = false;
}
