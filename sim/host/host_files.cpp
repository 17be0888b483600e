// The host file rules that hold on every system: what reading a whole file accepts, how a
// replacement names its temporary file, which temporary files are stale, and the messages.
#include "host/host_files.h"

const char kHostNotRegular[] = "is not a regular file";

namespace {

constexpr char kTemporaryInfix[] = ".tmp.";
// Larger ids than any system hands out are not taken for process ids (and cannot overflow).
constexpr uint64_t kLargestProcessId = 999999999;

std::string failure(const std::string& path, const char* what) {
  return path + ": " + what + " (" + hostos::LastReason() + ")";
}

// The file that path leads to through any links; path itself when it does not exist yet.
std::string targetOf(const std::string& path) {
  const std::string real = hostfiles_RealPath(path);
  return real.empty() ? path : real;
}

}  // namespace

HostRead hostfiles_ReadWhole(const std::string& path, size_t limit, std::string* text,
                             std::string* error) {
  intptr_t file = 0;
  switch (hostos::OpenRegular(path, &file)) {
    case hostos::Opened::kFile:
      break;
    case hostos::Opened::kMissing:
      *error = failure(path, "cannot be read");
      return HostRead::kMissing;
    case hostos::Opened::kNotRegular:
      *error = path + ": " + kHostNotRegular;
      return HostRead::kFailed;
    case hostos::Opened::kFailed:
      *error = failure(path, "cannot be read");
      return HostRead::kFailed;
  }
  // One byte more than allowed tells a file longer than the limit (or grown past it meanwhile).
  std::string contents(limit + 1, '\0');
  size_t done = 0;
  HostRead result = HostRead::kRead;
  while (done < contents.size()) {
    const int64_t got = hostos::ReadSome(file, &contents[done], contents.size() - done);
    if (got < 0) {
      *error = failure(path, "cannot be read");
      result = HostRead::kFailed;
    }
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  hostos::Close(file);
  if (result == HostRead::kRead && done > limit) {
    *error = path + ": is longer than " + std::to_string(limit) + " bytes";
    result = HostRead::kTooLong;
  }
  if (result == HostRead::kRead) text->assign(contents, 0, done);
  return result;
}

bool hostfiles_ReadRegular(const std::string& path, size_t limit, std::string* text,
                           std::string* error) {
  return hostfiles_ReadWhole(path, limit, text, error) == HostRead::kRead;
}

bool hostfiles_Replace(const std::string& path, const uint8_t* data, size_t size,
                       std::string* error) {
  const std::string target = targetOf(path);
  const bool exists = hostfiles_Exists(target);
  if (exists && !hostfiles_Writable(target)) {
    *error = target + ": is read-only, not saved";
    return false;
  }
  const std::string temporary = hostfiles_TemporaryName(target, hostos::ProcessId());
  switch (hostos::Replace(target, temporary, data, size, exists)) {
    case hostos::Replaced::kDone:
      return true;
    case hostos::Replaced::kNotCreated:
      *error = failure(temporary, "cannot be created");
      return false;
    case hostos::Replaced::kNotWritten:
      *error = failure(target, "cannot be written");
      return false;
  }
  return false;
}

void hostfiles_RemoveStale(const std::string& path) {
  std::string base;
  for (const hostos::FolderEntry& entry : hostos::Siblings(targetOf(path), &base)) {
    const uint64_t owner = hostfiles_TemporaryOwner(entry.name, base);
    if (owner != 0 && !hostos::ProcessRuns(owner)) hostos::Remove(entry.path);
  }
}

std::string hostfiles_TemporaryName(const std::string& base, uint64_t pid) {
  return base + kTemporaryInfix + std::to_string(pid);
}

uint64_t hostfiles_TemporaryOwner(const std::string& name, const std::string& base) {
  const std::string prefix = base + kTemporaryInfix;
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return 0;
  // A replacement never writes a leading zero, so such a file is somebody else's.
  if (name[prefix.size()] == '0') return 0;
  uint64_t pid = 0;
  for (size_t i = prefix.size(); i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    pid = pid * 10 + static_cast<uint64_t>(name[i] - '0');
    if (pid > kLargestProcessId) return 0;
  }
  return pid;
}

bool HostWrittenFile::Open(const std::string& path) {
  Close();
  if (!hostos::OpenWritten(path, &handle_, &made_)) {
    handle_ = kNone;
    reason_ = hostos::LastReason();
    return false;
  }
  path_ = path;
  return true;
}

bool HostWrittenFile::Write(const char* data, size_t size) {
  if (!isOpen()) return false;
  if (hostos::WriteAll(handle_, data, size)) return true;
  reason_ = hostos::LastReason();
  return false;
}

bool HostWrittenFile::Close() {
  if (!isOpen()) return true;
  const intptr_t file = handle_;
  handle_ = kNone;
  if (hostos::CloseWritten(file, path_, made_)) return true;
  reason_ = hostos::LastReason();
  return false;
}
