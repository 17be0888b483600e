/*
 * Moves a whole memory image between a caller's buffer and a file with POSIX calls. Loading checks
 * the size before it touches the buffer, then reads until every byte has arrived. Saving fills a
 * temporary file, flushes it and renames it over the target, in that order, so a failure before
 * the rename leaves the old contents in place.
 */
#include "memory/memory_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

std::string reason(const std::string& path, const char* what) {
  return path + ": " + what + " (" + std::strerror(errno) + ")";
}

bool writeAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t done = ::write(fd, data, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    // write may take fewer bytes than asked, so the rest goes in another round.
    data += done;
    size -= static_cast<size_t>(done);
  }
  return true;
}

}  // namespace

bool memoryfile_Load(const std::string& path, uint8_t* data, size_t size, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    *error = reason(path, "cannot be opened");
    return false;
  }
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0 && static_cast<size_t>(info.st_size) == size;
  if (!ok) {
    *error = path + ": must hold exactly " + std::to_string(size) + " bytes";
  } else {
    size_t done = 0;
    while (ok && done < size) {
      const ssize_t got = ::read(fd, data + done, size - done);
      if (got < 0 && errno == EINTR) continue;
      ok = got > 0;
      if (ok) done += static_cast<size_t>(got);
    }
    if (!ok) *error = reason(path, "cannot be read");
  }
  ::close(fd);
  return ok;
}

bool memoryfile_Save(const std::string& path, const uint8_t* data, size_t size,
                     std::string* error) {
  // The process id keeps two processes that save the same image out of each other's temporary
  // file.
  const std::string temporary = path + ".tmp." + std::to_string(::getpid());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = reason(temporary, "cannot be created");
    return false;
  }
  // Without the flush, a power loss after the rename could leave the new name on incomplete
  // contents.
  const bool written = writeAll(fd, data, size) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
    *error = reason(path, "cannot be written");
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}
