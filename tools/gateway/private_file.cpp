/*
 * Opens a file, judges it through its descriptor and, on request, loads its contents into a
 * string. Both entry points go through openPrivate, which returns a descriptor only once
 * checkOpened has accepted it; the caller must then close it. Each failure returns false with the
 * reason in *error.
 */
#include "private_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kMostBytes = 64 * 1024;
constexpr mode_t kOthersBits = S_IRWXG | S_IRWXO;

std::string octal(mode_t mode) {
  char text[8];
  // The mask drops the file type bits and leaves at most four octal digits, so 0100640 prints as
  // 0640 and fits text.
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Judges the opened file by its descriptor, so what is judged is what is read.
bool checkOpened(int fd, const std::string& path, std::string* error) {
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    *error = path + ": not a regular file";
    return false;
  }
  if (info.st_uid != geteuid() && info.st_uid != 0) {
    *error = path + ": belongs to another user; it holds secrets and must be this user's";
    return false;
  }
  // One group or other bit is enough to refuse: 0640 leaves 040 here, 0600 leaves 0.
  if ((info.st_mode & kOthersBits) != 0) {
    *error = path + ": permissions " + octal(info.st_mode) +
             " are too open; it holds secrets and must be readable by its owner only (chmod 600 " +
             path + ")";
    return false;
  }
  return true;
}

int openPrivate(const std::string& path, std::string* error) {
  // O_NONBLOCK: a FIFO put in the file's place is refused at once instead of waited on.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    *error = path + ": " + std::strerror(errno);
    return -1;
  }
  if (!checkOpened(fd, path, error)) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool privateFile_Check(const std::string& path, std::string* error) {
  const int fd = openPrivate(path, error);
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool privateFile_Read(const std::string& path, std::string* text, std::string* error) {
  const int fd = openPrivate(path, error);
  if (fd < 0) return false;
  text->clear();
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(fd, buffer, sizeof buffer)) != 0) {
    if (got < 0 && errno == EINTR) continue;
    // The size is tested before appending, so exactly 65536 bytes pass and one more fails. A
    // failure midway leaves the pieces already read in *text.
    if (got < 0 || text->size() + static_cast<size_t>(got) > kMostBytes) {
      *error = path + (got < 0 ? ": " + std::string(std::strerror(errno)) : ": longer than 64 KiB");
      // Closed only after the message is built, since close may change errno.
      close(fd);
      return false;
    }
    text->append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  return true;
}
