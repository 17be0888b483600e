/*
 * Loads a whole file or stdin into memory, and writes a block of bytes to a file or stdout. Both
 * directions work on a plain descriptor, with "-" selecting the standard stream, and report
 * trouble by throwing CommandFailure through fail or failErrno. Neither function closes the
 * descriptor when it throws, so they suit a process that ends after a failure.
 */
#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "output.h"
#include "written_file.h"

namespace {

constexpr size_t kReadChunk = 65536;

[[noreturn]] void fail(const std::string& path, const std::string& reason) {
  throw CommandFailure((path == "-" ? std::string("standard stream") : path) + ": " + reason);
}

[[noreturn]] void failErrno(const std::string& path) {
  // Reads errno, so no other call may come between the failed one and this.
  fail(path, std::strerror(errno));
}

std::string tooLong(uint64_t room) {
  return "more than the " + output_Count(room, "byte") + " that fit from the address";
}

// Closes fd unless it is a standard stream.
void closeFile(int fd, const std::string& path) {
  // The result of close counts because a delayed write error may show up only here.
  if (path != "-" && close(fd) != 0) failErrno(path);
}

}  // namespace

std::vector<uint8_t> fileio_Read(const std::string& path, uint64_t room) {
  const int fd = path == "-" ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) failErrno(path);
  struct stat info {};
  if (fstat(fd, &info) != 0) failErrno(path);
  if (S_ISDIR(info.st_mode)) fail(path, "is a directory");
  // Only a regular file announces its size; pipes and terminals are left to the count in the loop.
  if (S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) > room)
    fail(path, tooLong(room));
  std::vector<uint8_t> bytes;
  uint8_t chunk[kReadChunk];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failErrno(path);
    if (got == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + got);
    // Checked per chunk, so an endless stream stops soon after passing room, as does a file that
    // grew after fstat.
    if (bytes.size() > room) fail(path, tooLong(room));
  }
  closeFile(fd, path);
  return bytes;
}

void fileio_Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  mode_t newMode = 0;
  const int fd = path == "-" ? STDOUT_FILENO : writtenfile_OpenReplacing(path, &newMode);
  if (fd < 0) failErrno(path);
  if (!writtenfile_WriteAll(fd, bytes.data(), bytes.size())) failErrno(path);
  // A regular file's data may still fail on their way to the disk (quota, NFS): fsync tells.
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && fsync(fd) != 0) failErrno(path);
  // A file made here was owner-only while the data went in.
  if (newMode != 0 && fchmod(fd, newMode) != 0) failErrno(path);
  closeFile(fd, path);
}
