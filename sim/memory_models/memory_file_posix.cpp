// POSIX form of the memory files: descriptors, an fsync before the rename, and rename(2),
// which replaces an image in one step.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "description/host_files.h"
#include "memory_models/memory_file.h"
#include "written_file.h"

namespace {

constexpr char kTemporaryInfix[] = ".tmp.";

// The text comes from errno, so memoryfile_Load builds it before closing the descriptor.
std::string reason(const std::string& path, const char* what) {
  return path + ": " + what + " (" + std::strerror(errno) + ")";
}

bool readAll(int fd, uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(fd, data + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    // A result of 0 is the end of the file, so a file that ends early fails here.
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

// The file that path leads to through any links; path itself when it does not exist yet.
std::string targetOf(const std::string& path) {
  // Saving to the resolved name makes the rename replace the file itself and not the link that
  // leads to it.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string target(resolved);
  std::free(resolved);
  return target;
}

// The process id in the name of a temporary file of the image called base, or 0.
pid_t temporaryOwner(const std::string& name, const std::string& base) {
  // For base a.bin, the name a.bin.tmp.123 gives 123, while a.bin.tmp. and a.bin.tmp.12x give 0.
  const std::string prefix = base + kTemporaryInfix;
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return 0;
  pid_t pid = 0;
  for (size_t i = prefix.size(); i < name.size(); ++i) {
    // The limit is tested before the multiplication, so pid stays at or below 999999999 and cannot
    // overflow 32 bits.
    if (name[i] < '0' || name[i] > '9' || pid > 99999999) return 0;
    pid = pid * 10 + (name[i] - '0');
  }
  return pid;
}

bool processRuns(pid_t pid) {
  // Signal 0 delivers nothing and only checks the id. A refusal for lack of permission still means
  // that the process exists, so only ESRCH counts as gone.
  return ::kill(pid, 0) == 0 || errno != ESRCH;
}

}  // namespace

bool memoryfile_Load(const std::string& path, uint8_t* data, size_t size, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    *error = reason(path, "cannot be opened");
    return false;
  }
  struct stat info {};
  // Asking the open descriptor and not the path ties the checks to the very file that is read.
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (!ok) {
    *error = path + ": is not a regular file";
  } else if (static_cast<size_t>(info.st_size) != size) {
    *error = path + ": must hold exactly " + std::to_string(size) + " bytes";
    ok = false;
  } else if (!readAll(fd, data, size)) {
    *error = reason(path, "cannot be read");
    ok = false;
  }
  ::close(fd);
  return ok;
}

bool memoryfile_Save(const std::string& path, const uint8_t* data, size_t size,
                     std::string* error) {
  const std::string target = targetOf(path);
  struct stat info {};
  const bool exists = ::stat(target.c_str(), &info) == 0;
  if (exists && !hostfiles_Writable(target)) {
    *error = target + ": is read-only, not saved";
    return false;
  }
  const std::string temporary = target + kTemporaryInfix + std::to_string(::getpid());
  const int fd = writtenfile_CreateNew(temporary);
  if (fd < 0) {
    *error = reason(temporary, "cannot be created");
    return false;
  }
  // A replaced image keeps its own permissions, a new one gets the process's default; either is
  // given only once the data are in, so that nobody else can open the file while they go in.
  const mode_t mode = exists ? info.st_mode & 07777 : writtenfile_DefaultMode();
  bool saved = writtenfile_WriteAll(fd, data, size) && ::fsync(fd) == 0 && ::fchmod(fd, mode) == 0;
  int failure = errno;
  if (::close(fd) != 0 && saved) {
    saved = false;
    failure = errno;
  }
  if (saved && ::rename(temporary.c_str(), target.c_str()) != 0) {
    saved = false;
    failure = errno;
  }
  if (!saved) {
    errno = failure;
    *error = reason(target, "cannot be written");
    ::unlink(temporary.c_str());
  }
  return saved;
}

void memoryfile_RemoveStale(const std::string& path) {
  const std::string target = targetOf(path);
  const size_t slash = target.rfind('/');
  // For dir/a.bin the folder is dir/ and the base a.bin; a bare name is looked for in the current
  // directory.
  const std::string folder = slash == std::string::npos ? "./" : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = ::readdir(listing)) {
    const pid_t owner = temporaryOwner(entry->d_name, base);
    // The caller's own id counts as running, so its own temporary file stays.
    if (owner != 0 && !processRuns(owner)) ::unlink((folder + entry->d_name).c_str());
  }
  ::closedir(listing);
}
