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

mode_t writtenfile_DefaultMode() {
  mode_t mask = 0;
  if (!readUmask(&mask)) {
    mask = ::umask(0);
    ::umask(mask);
  }
  return kNewFileMode & ~mask;
}

bool writtenfile_WriteAll(int fd, const void* data, size_t size) {
  sigset_t fileSize;
  sigemptyset(&fileSize);
  sigaddset(&fileSize, SIGXFSZ);
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &fileSize, &before);
  sigset_t pending;
  const bool pendingBefore = sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) == 1;
  const char* next = static_cast<const char*>(data);
  bool ok = true;
  while (size > 0) {
    const ssize_t done = ::write(fd, next, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      if (done == 0) errno = EIO;
      ok = false;
      break;
    }
    next += done;
    size -= static_cast<size_t>(done);
  }
  const int error = errno;
  if (!ok && error == EFBIG && !pendingBefore) {
    const timespec now{};
    while (sigtimedwait(&fileSize, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = error;
  return ok;
}
