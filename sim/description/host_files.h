// What reading a description asks of the host's file system: path shapes, the current folder,
// reading a description file without blocking, and what a named file is. One implementation per
// system (host_files_posix.cpp, host_files_win32.cpp), beside what needs none (host_files.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

bool hostfiles_IsAbsolute(const std::string& path);
// The folder part of path ("" for a bare name).
std::string hostfiles_FolderOf(const std::string& path);
// The current folder ("" when it cannot be told).
std::string hostfiles_CurrentFolder();

// Reads path into text when it is a regular file of at most limit bytes. It is opened without
// blocking, so a FIFO or a device is refused at once instead of waited on or read forever.
// Errors name the path.
bool hostfiles_ReadRegular(const std::string& path, size_t limit, std::string* text,
                           std::string* error);

// The system's half of hostfiles_ReadRegular (host_files.cpp holds the rest). Opens path for
// reading, without blocking, when it is a regular file; kNoHostFile otherwise, with *error.
constexpr intptr_t kNoHostFile = -1;
intptr_t hostfiles_OpenRegular(const std::string& path, std::string* error);
// Reads up to room bytes into out: how many (0 at the end), or -1 with *error.
int64_t hostfiles_ReadSome(intptr_t file, const std::string& path, char* out, size_t room,
                           std::string* error);
void hostfiles_Close(intptr_t file);

// Whether this process may write the existing file path, and its permissions let anyone write it
// (a super-user may write anything, yet a file without write permission is meant to stay as it is).
bool hostfiles_Writable(const std::string& path);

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
