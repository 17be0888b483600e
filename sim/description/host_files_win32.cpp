// Win32 form of the host file questions. Description paths are ASCII (the parser refuses other
// text), so they widen character by character; both slashes separate folders.
#include <windows.h>

#include <cctype>

#include "description/host_files.h"

namespace {

std::wstring wide(const std::string& path) {
  return std::wstring(path.begin(), path.end());
}

std::string narrow(const std::wstring& path) {
  std::string result;
  // Characters from 0x80 up have no ASCII form and become '?'.
  for (wchar_t c : path) result += c < 0x80 ? static_cast<char>(c) : '?';
  return result;
}

// Reads the thread's last error, so it has to run before another Win32 call replaces it.
std::string withReason(const std::string& path, const char* what) {
  return path + ": " + what + " (Windows error " + std::to_string(GetLastError()) + ")";
}

bool isSeparator(char c) {
  return c == '/' || c == '\\';
}

std::string fullPathOf(const std::string& path) {
  wchar_t buffer[MAX_PATH * 4];
  const DWORD length = GetFullPathNameW(wide(path).c_str(), MAX_PATH * 4, buffer, nullptr);
  // On success the length leaves out the terminating null; when the buffer is too small it is the
  // size needed. A length that reaches the buffer's size therefore means that nothing usable was
  // written, and the path is kept as given.
  if (length == 0 || length >= MAX_PATH * 4) return path;
  return narrow(std::wstring(buffer, length));
}

// Windows names compare without regard to case.
std::string lowered(std::string text) {
  // The cast matters: tolower is undefined for a negative char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

void probeFolder(const std::string& path, HostFileInfo* info) {
  // Takes the full path first, so a bare name is judged by the current folder.
  const std::string folder = hostfiles_FolderOf(fullPathOf(path));
  const DWORD attributes = GetFileAttributesW(wide(folder.empty() ? "." : folder).c_str());
  info->folderExists =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // A folder's read-only attribute does not stop files being made in it.
  info->folderWritable = info->folderExists;
}

// Size and identity of an existing file that is not a directory.
void probeFile(const std::string& path, HostFileInfo* info) {
  // Access 0 asks only for the file's details, and sharing everything keeps the probe from
  // disturbing programs that have the file open.
  const HANDLE file =
      CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    info->kind = HostFileKind::kUnreachable;
    info->reason = "Windows error " + std::to_string(GetLastError());
    return;
  }
  BY_HANDLE_FILE_INFORMATION details{};
  // Names of devices such as NUL can be opened too, but they are not disk files and have no size
  // or index to compare.
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &details)) {
    info->kind = HostFileKind::kOther;
  } else {
    info->kind = HostFileKind::kRegular;
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 0 give 4294967296 bytes.
    info->size = (static_cast<uint64_t>(details.nFileSizeHigh) << 32) | details.nFileSizeLow;
    // Volume serial number and file index together are the same for two hard links to one file,
    // however their paths are spelled.
    info->identity = std::to_string(details.dwVolumeSerialNumber) + ":" +
                     std::to_string(details.nFileIndexHigh) + ":" +
                     std::to_string(details.nFileIndexLow);
  }
  CloseHandle(file);
}

}  // namespace

bool hostfiles_IsAbsolute(const std::string& path) {
  if (!path.empty() && isSeparator(path[0])) return true;
  // A drive letter and colon are enough: "C:x" counts too, since no folder can be put in front of
  // it.
  return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

std::string hostfiles_FolderOf(const std::string& path) {
  // end stops just after the last separator. For "C:\a\b.bin" it is 5 and the folder is "C:\a";
  // for "C:\b.bin" it is 3, the cut leaves "C:", and the separator is put back to give "C:\".
  size_t end = path.size();
  while (end > 0 && !isSeparator(path[end - 1])) --end;
  if (end == 0) return std::string();
  const std::string folder = path.substr(0, end - 1);
  // The root keeps its separator ("C:\", "/").
  return folder.empty() || folder.back() == ':' ? path.substr(0, end) : folder;
}

std::string hostfiles_CurrentFolder() {
  wchar_t buffer[MAX_PATH * 4];
  const DWORD length = GetCurrentDirectoryW(MAX_PATH * 4, buffer);
  if (length == 0 || length >= MAX_PATH * 4) return std::string();
  return narrow(std::wstring(buffer, length));
}

bool hostfiles_Writable(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(wide(path).c_str());
  // A missing file has no attributes and counts as not writable.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) == 0;
}

intptr_t hostfiles_OpenRegular(const std::string& path, std::string* error) {
  // A directory cannot be opened as a file; it gets the reason every other non-file gets.
  const DWORD attributes = GetFileAttributesW(wide(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    *error = path + ": is not a regular file";
    return kNoHostFile;
  }
  // Sharing only for reading keeps others from writing the file while it is read; the open fails
  // if someone already has it open for writing.
  const HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = withReason(path, "cannot be read");
    return kNoHostFile;
  }
  // A pipe or console opens like a file, so its kind is checked on the handle, which must be
  // closed before refusing.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    *error = path + ": is not a regular file";
    return kNoHostFile;
  }
  // INVALID_HANDLE_VALUE was ruled out above, so a good handle cannot be mistaken for kNoHostFile,
  // which is also -1.
  return reinterpret_cast<intptr_t>(file);
}

int64_t hostfiles_ReadSome(intptr_t file, const std::string& path, char* out, size_t room,
                           std::string* error) {
  DWORD got = 0;
  if (!ReadFile(reinterpret_cast<HANDLE>(file), out, static_cast<DWORD>(room), &got, nullptr)) {
    *error = withReason(path, "cannot be read");
    return -1;
  }
  // At the end of the file ReadFile succeeds with no bytes, which gives the 0 that ends the
  // caller's loop.
  return got;
}

void hostfiles_Close(intptr_t file) {
  CloseHandle(reinterpret_cast<HANDLE>(file));
}

HostFileInfo hostfiles_Probe(const std::string& path) {
  HostFileInfo info;
  const DWORD attributes = GetFileAttributesW(wide(path).c_str());
  probeFolder(path, &info);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
      // A missing file has no index, so its full path in lower case stands in: "Data\X.bin" and
      // "data/x.bin" compare equal.
      info.identity = lowered(fullPathOf(path));
      return info;
    }
    info.kind = HostFileKind::kUnreachable;
    info.reason = "Windows error " + std::to_string(code);
    return info;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    info.kind = HostFileKind::kDirectory;
    return info;
  }
  probeFile(path, &info);
  info.readable = true;
  info.writable = hostfiles_Writable(path);
  return info;
}
