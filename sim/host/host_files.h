// What the virtual controller asks of the host's file system: path shapes, reading a file whole,
// replacing one in a single step, and the processes that temporary files are named after. One
// implementation per system (host_files_linux.cpp, host_files_win32.cpp) does nothing but system
// calls; host_files.cpp holds the rules and the messages, once for every system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

bool hostfiles_IsAbsolute(const std::string& path);
// The folder part of path ("" for a bare name).
std::string hostfiles_FolderOf(const std::string& path);
// The current folder ("" when it cannot be told).
std::string hostfiles_CurrentFolder();
// The path with every link and "." or ".." resolved, or "" when it does not exist.
std::string hostfiles_RealPath(const std::string& path);

// How reading a file whole ended.
enum class HostRead { kRead, kMissing, kTooLong, kFailed };

// Reads path into text when it is a regular file of at most limit bytes. It is opened without
// blocking, so a FIFO or a device is refused at once instead of waited on or read forever. Every
// outcome but kRead sets *error, which names the path.
HostRead hostfiles_ReadWhole(const std::string& path, size_t limit, std::string* text,
                             std::string* error);
// hostfiles_ReadWhole for a caller to whom a missing file is an error like any other.
bool hostfiles_ReadRegular(const std::string& path, size_t limit, std::string* text,
                           std::string* error);

// Whether the file path exists (through links).
bool hostfiles_Exists(const std::string& path);
// Whether this process may write the existing file path, and its permissions let anyone write it
// (a super-user may write anything, yet a file without write permission is meant to stay as it is).
bool hostfiles_Writable(const std::string& path);

// Puts size bytes of data in place of target in one step, so that a reader never sees a
// half-written file: writes them to a temporary file beside it (its name from
// hostfiles_TemporaryName) and renames that over target. A link keeps leading to the file, which
// keeps its permissions; the temporary file is owner-only until the data are in. A file this
// process may not write is left alone. False with the reason in *error.
bool hostfiles_Replace(const std::string& target, const uint8_t* data, size_t size,
                       std::string* error);
// Removes the temporary files that replacements of path by processes no longer running left
// behind (a process killed during its save).
void hostfiles_RemoveStale(const std::string& path);

// The name of the temporary file through which process pid replaces the file called base.
std::string hostfiles_TemporaryName(const std::string& base, uint64_t pid);
// The process id in name when it is a temporary file of the file called base, else 0.
uint64_t hostfiles_TemporaryOwner(const std::string& name, const std::string& base);

enum class HostFileKind { kMissing, kRegular, kDirectory, kOther, kDanglingLink, kUnreachable };

// What a path names. For a link, the file the link leads to.
struct HostFileInfo {
  HostFileKind kind = HostFileKind::kMissing;
  uint64_t size = 0;          // regular files
  bool readable = false;      // this process may read the file
  bool writable = false;      // this process may write the file
  bool folderExists = false;  // the folder that holds (or would hold) the file
  bool folderWritable = false;
  std::string identity;  // equal for two paths that name one file, existing or not
  std::string reason;    // kUnreachable: why
};
HostFileInfo hostfiles_Probe(const std::string& path);

// A file written bit by bit while it grows (a trace). One that existed keeps its permissions and
// loses its contents; one this object makes is owner-only until it is closed and then gets what a
// new file gets by default, so that nobody opens it early and reads what goes in later.
class HostWrittenFile {
 public:
  HostWrittenFile() = default;
  HostWrittenFile(const HostWrittenFile&) = delete;
  HostWrittenFile& operator=(const HostWrittenFile&) = delete;
  ~HostWrittenFile() { Close(); }

  // Opens path for writing, dropping what it held; false when it cannot be.
  bool Open(const std::string& path);
  // Appends size bytes of data; false when they could not all be written.
  bool Write(const char* data, size_t size);
  // Ends the file (nothing when none is open); false when its last data did not reach it.
  bool Close();
  bool isOpen() const { return handle_ != kNone; }
  // Why the last call failed.
  const std::string& reason() const { return reason_; }

 private:
  static constexpr intptr_t kNone = -1;
  intptr_t handle_ = kNone;
  bool made_ = false;  // made by Open, so owner-only until Close
  std::string path_;
  std::string reason_;
};

// The words every check of a file's kind gives for anything but a regular file.
extern const char kHostNotRegular[];

// The system's halves of the calls above; only host_files.cpp calls them.
namespace hostos {

// The system's words for the last failed call of this thread.
std::string LastReason();

// Opens path for reading, without blocking, when it is a regular file.
enum class Opened { kFile, kMissing, kNotRegular, kFailed };
Opened OpenRegular(const std::string& path, intptr_t* file);
// Reads up to room bytes into out: how many (0 at the end), or -1.
int64_t ReadSome(intptr_t file, char* out, size_t room);
void Close(intptr_t file);

// Where replacing the file failed.
enum class Replaced { kDone, kNotCreated, kNotWritten };
// Writes data to the new file temporary (owner-only), gives it target's permissions (the
// process's default for a new target) and renames it over target; removes it on failure.
// LastReason() tells why afterwards.
Replaced Replace(const std::string& target, const std::string& temporary, const uint8_t* data,
                 size_t size, bool exists);

// Opens path for a HostWrittenFile: makes it owner-only (*made) or, when it exists, drops its
// contents and keeps its permissions.
bool OpenWritten(const std::string& path, intptr_t* file, bool* made);
bool WriteAll(intptr_t file, const char* data, size_t size);
// Closes a HostWrittenFile's file, first giving one that OpenWritten made what a new file at
// path gets by default.
bool CloseWritten(intptr_t file, const std::string& path, bool made);

// The files in the folder that holds path, each as its name and a path to it; *name is path's own.
struct FolderEntry {
  std::string name;
  std::string path;
};
std::vector<FolderEntry> Siblings(const std::string& path, std::string* name);
void Remove(const std::string& path);

uint64_t ProcessId();
// Whether process pid may still run (an id that cannot be asked about counts as running).
bool ProcessRuns(uint64_t pid);

}  // namespace hostos
