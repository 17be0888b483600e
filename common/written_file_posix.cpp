#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "written_file.h"

namespace {

constexpr mode_t kOwnerOnly = 0600;
constexpr mode_t kNewFileMode = 0666;  // less the umask, as other programs make files
constexpr int kReplaceTries = 8;       // a file that keeps appearing and vanishing meanwhile

int openWithRetry(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The umask as Linux shows it, without changing it (umask(2) can only be read by setting it,
// which would race with files other threads make meanwhile).
bool readUmask(mode_t* mask) {
  std::FILE* status = std::fopen("/proc/self/status", "re");
  if (status == nullptr) return false;
  char line[256];
  bool found = false;
  unsigned value = 0;
  while (!found && std::fgets(line, sizeof line, status) != nullptr) {
    found = std::sscanf(line, "Umask: %o", &value) == 1;
  }
  std::fclose(status);
  *mask = static_cast<mode_t>(value);
  return found;
}

// Holds SIGXFSZ back in the calling thread while it lives, so that a call past the file-size limit
// fails with EFBIG instead of ending the program; the mask is put back as it was.
class FileSizeSignalHold {
 public:
  FileSizeSignalHold() {
    sigemptyset(&fileSize_);
    sigaddset(&fileSize_, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &fileSize_, &before_);
    sigset_t pending;
    pendingBefore_ = sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) == 1;
  }
  ~FileSizeSignalHold() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  FileSizeSignalHold(const FileSizeSignalHold&) = delete;
  FileSizeSignalHold& operator=(const FileSizeSignalHold&) = delete;

  // After a call that failed: takes the signal an EFBIG raised, unless one was pending already
  // (the program's own, which it then gets as it would have). errno is kept.
  void Failed() {
    const int error = errno;
    if (error == EFBIG && !pendingBefore_) {
      const timespec now{};
      while (sigtimedwait(&fileSize_, nullptr, &now) < 0 && errno == EINTR) {
      }
    }
    errno = error;
  }

 private:
  sigset_t fileSize_;
  sigset_t before_;
  bool pendingBefore_ = false;
};

}  // namespace

int writtenfile_CreateNew(const std::string& path) {
  ::unlink(path.c_str());
  return openWithRetry(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       kOwnerOnly);
}

int writtenfile_OpenReplacing(const std::string& path, mode_t* newMode) {
  for (int tries = 0; tries < kReplaceTries; ++tries) {
    int fd = openWithRetry(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kOwnerOnly);
    if (fd >= 0) {
      *newMode = writtenfile_DefaultMode();
      return fd;
    }
    if (errno != EEXIST) return -1;
    fd = openWithRetry(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC, 0);
    if (fd >= 0) {
      *newMode = 0;
      return fd;
    }
    // ENOENT: removed since, or a link to a missing file (which is not made through the link).
    if (errno != ENOENT) return -1;
  }
  return -1;
}

// Without the umask (no /proc) a new file stays the owner's alone: reading the umask by setting
// it would race with the files other threads make meanwhile.
mode_t writtenfile_DefaultMode() {
  mode_t mask = 0;
  if (!readUmask(&mask)) return kOwnerOnly;
  return kNewFileMode & ~mask;
}

bool writtenfile_WriteAll(int fd, const void* data, size_t size) {
  FileSizeSignalHold hold;
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t done = ::write(fd, next, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      if (done == 0) errno = EIO;
      hold.Failed();
      return false;
    }
    next += done;
    size -= static_cast<size_t>(done);
  }
  return true;
}

bool writtenfile_Resize(int fd, off_t size) {
  FileSizeSignalHold hold;
  int result;
  do {
    result = ::ftruncate(fd, size);
  } while (result != 0 && errno == EINTR);
  if (result != 0) hold.Failed();
  return result == 0;
}
