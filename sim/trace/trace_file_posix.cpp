// A trace file made by this process is owner-only until it is closed, then gets the process's
// default mode; one that existed keeps its own.
#include <sys/stat.h>
#include <unistd.h>

#include "trace/trace_file.h"
#include "written_file.h"

bool TraceFile::Open(const std::string& path) {
  Close();
  mode_t mode = 0;
  const int fd = writtenfile_OpenReplacing(path, &mode);
  if (fd < 0) return false;
  handle_ = fd;
  newMode_ = mode;
  return true;
}

bool TraceFile::Write(const std::string& text) {
  return isOpen() && writtenfile_WriteAll(static_cast<int>(handle_), text.data(), text.size());
}

bool TraceFile::Close() {
  if (!isOpen()) return true;
  const int fd = static_cast<int>(handle_);
  handle_ = kNone;
  const bool moded = newMode_ == 0 || ::fchmod(fd, static_cast<mode_t>(newMode_)) == 0;
  return ::close(fd) == 0 && moded;
}
