// The host's files on Windows (under Wine too): binary handles, a flush before the rename, and
// ReplaceFileW to replace a file in one step with its attributes and security kept (MoveFileExW
// for a new one). Paths are UTF-8 text; both slashes separate folders.
#include <windows.h>
// windows.h first: sddl.h needs its types.
#include <aclapi.h>
#include <sddl.h>

#include <cctype>
#include <vector>

#include "host/host_files.h"

namespace {

std::wstring wide(const std::string& path) {
  const int units = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
  if (units <= 0) return std::wstring();
  std::wstring result(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, &result[0], units);
  result.resize(static_cast<size_t>(units) - 1);
  return result;
}

std::string narrow(const std::wstring& path) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::string result(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, &result[0], bytes, nullptr, nullptr);
  result.resize(static_cast<size_t>(bytes) - 1);
  return result;
}

bool isSeparator(char c) {
  return c == '/' || c == '\\';
}

std::string fullPathOf(const std::string& path) {
  wchar_t buffer[MAX_PATH * 4];
  const DWORD length = GetFullPathNameW(wide(path).c_str(), MAX_PATH * 4, buffer, nullptr);
  if (length == 0 || length >= MAX_PATH * 4) return path;
  return narrow(std::wstring(buffer, length));
}

// Windows names compare without regard to case.
std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

void probeFolder(const std::string& path, HostFileInfo* info) {
  const std::string folder = hostfiles_FolderOf(fullPathOf(path));
  const DWORD attributes = GetFileAttributesW(wide(folder.empty() ? "." : folder).c_str());
  info->folderExists =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // A folder's read-only attribute does not stop files being made in it.
  info->folderWritable = info->folderExists;
}

// Size and identity of an existing file that is not a directory.
void probeFile(const std::string& path, HostFileInfo* info) {
  const HANDLE file =
      CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    info->kind = HostFileKind::kUnreachable;
    info->reason = "Windows error " + std::to_string(GetLastError());
    return;
  }
  BY_HANDLE_FILE_INFORMATION details{};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &details)) {
    info->kind = HostFileKind::kOther;
  } else {
    info->kind = HostFileKind::kRegular;
    info->size = (static_cast<uint64_t>(details.nFileSizeHigh) << 32) | details.nFileSizeLow;
    info->identity = std::to_string(details.dwVolumeSerialNumber) + ":" +
                     std::to_string(details.nFileIndexHigh) + ":" +
                     std::to_string(details.nFileIndexLow);
  }
  CloseHandle(file);
}

// ReadFile and WriteFile count in DWORDs; memories are far smaller, so one call per chunk of
// 1 MiB is plenty.
constexpr DWORD kChunk = 0x100000;

DWORD chunkOf(size_t size) {
  return size > kChunk ? kChunk : static_cast<DWORD>(size);
}

bool writeAll(HANDLE file, const uint8_t* data, size_t size) {
  while (size > 0) {
    DWORD done = 0;
    if (!WriteFile(file, data, chunkOf(size), &done, nullptr) || done == 0) return false;
    data += done;
    size -= done;
  }
  return true;
}

// The process's user as an SDDL SID string, or "" when it cannot be told.
std::wstring processUser() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::wstring();
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<uint8_t> buffer(size);
  wchar_t* text = nullptr;
  if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text);
  }
  CloseHandle(token);
  const std::wstring user = text != nullptr ? text : L"";
  LocalFree(text);
  return user;
}

// A security descriptor that lets only the process's user in: a temporary file that replaces an
// image is made with it, so nobody can open it before ReplaceFileW gives it the image's own
// security.
class OwnerOnly {
 public:
  OwnerOnly() {
    const std::wstring user = processUser();
    if (user.empty() ||
        !ConvertStringSecurityDescriptorToSecurityDescriptorW(
            (L"D:P(A;;FA;;;" + user + L")").c_str(), SDDL_REVISION_1, &descriptor_, nullptr)) {
      descriptor_ = nullptr;
    }
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = descriptor_;
    attributes_.bInheritHandle = FALSE;
  }
  ~OwnerOnly() { LocalFree(descriptor_); }
  OwnerOnly(const OwnerOnly&) = delete;
  OwnerOnly& operator=(const OwnerOnly&) = delete;
  // nullptr when the descriptor could not be made.
  SECURITY_ATTRIBUTES* attributes() { return descriptor_ != nullptr ? &attributes_ : nullptr; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

// Puts the written temporary file in the image's place in one step.
bool replaceWith(const std::wstring& temporary, const std::wstring& target, bool exists) {
  if (exists) {
    return ReplaceFileW(target.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                        nullptr, nullptr) != 0;
  }
  return MoveFileExW(temporary.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace

bool hostfiles_IsAbsolute(const std::string& path) {
  if (!path.empty() && isSeparator(path[0])) return true;
  return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

std::string hostfiles_FolderOf(const std::string& path) {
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

// Links are left as they are: the path itself, when it exists.
std::string hostfiles_RealPath(const std::string& path) {
  return hostfiles_Exists(path) ? path : std::string();
}

bool hostfiles_Exists(const std::string& path) {
  return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool hostfiles_Writable(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) == 0;
}

HostFileInfo hostfiles_Probe(const std::string& path) {
  HostFileInfo info;
  const DWORD attributes = GetFileAttributesW(wide(path).c_str());
  probeFolder(path, &info);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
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

namespace hostos {

std::string LastReason() {
  return "Windows error " + std::to_string(GetLastError());
}

Opened OpenRegular(const std::string& path, intptr_t* file) {
  // A directory cannot be opened as a file; it gets the reason every other non-file gets.
  const DWORD attributes = GetFileAttributesW(wide(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return Opened::kNotRegular;
  }
  const HANDLE handle = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return GetLastError() == ERROR_FILE_NOT_FOUND ? Opened::kMissing : Opened::kFailed;
  }
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return Opened::kNotRegular;
  }
  *file = reinterpret_cast<intptr_t>(handle);
  return Opened::kFile;
}

int64_t ReadSome(intptr_t file, char* out, size_t room) {
  DWORD got = 0;
  if (!ReadFile(reinterpret_cast<HANDLE>(file), out, chunkOf(room), &got, nullptr)) return -1;
  return got;
}

void Close(intptr_t file) {
  CloseHandle(reinterpret_cast<HANDLE>(file));
}

Replaced Replace(const std::string& target, const std::string& temporary, const uint8_t* data,
                 size_t size, bool exists) {
  const std::wstring wideTarget = wide(target);
  const std::wstring wideTemporary = wide(temporary);
  // A new file takes the folder's inherited security, as the temporary file does already.
  OwnerOnly ownerOnly;
  SECURITY_ATTRIBUTES* security = exists ? ownerOnly.attributes() : nullptr;
  if (exists && security == nullptr) return Replaced::kNotCreated;
  DeleteFileW(wideTemporary.c_str());  // made anew, so that it has the security asked for
  const HANDLE file = CreateFileW(wideTemporary.c_str(), GENERIC_WRITE, 0, security, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Replaced::kNotCreated;
  const bool written = writeAll(file, data, size) && FlushFileBuffers(file);
  const bool closed = CloseHandle(file);
  if (written && closed && replaceWith(wideTemporary, wideTarget, exists)) return Replaced::kDone;
  const DWORD failure = GetLastError();
  DeleteFileW(wideTemporary.c_str());
  SetLastError(failure);
  return Replaced::kNotWritten;
}

std::vector<FolderEntry> Siblings(const std::string& path, std::string* name) {
  size_t end = path.size();
  while (end > 0 && !isSeparator(path[end - 1])) --end;
  const std::string folder = path.substr(0, end);  // with its separator
  *name = path.substr(end);
  std::vector<FolderEntry> entries;
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(wide(folder + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return entries;
  do {
    const std::string entry = narrow(found.cFileName);
    entries.push_back({entry, folder + entry});
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return entries;
}

void Remove(const std::string& path) {
  DeleteFileW(wide(path).c_str());
}

bool OpenWritten(const std::string& path, intptr_t* file, bool* made) {
  const std::wstring name = wide(path);
  OwnerOnly ownerOnly;
  for (int tries = 0; tries < 3; ++tries) {
    // A new file is made owner-only, or not at all.
    if (ownerOnly.attributes() != nullptr) {
      const HANDLE created =
          CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, ownerOnly.attributes(),
                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (created != INVALID_HANDLE_VALUE) {
        *file = reinterpret_cast<intptr_t>(created);
        *made = true;
        return true;
      }
      if (GetLastError() != ERROR_FILE_EXISTS) return false;
    }
    const HANDLE opened = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened != INVALID_HANDLE_VALUE) {
      *file = reinterpret_cast<intptr_t>(opened);
      *made = false;
      return true;
    }
    // Missing: removed since it was found (or no owner-only file could be made).
    if (GetLastError() != ERROR_FILE_NOT_FOUND || ownerOnly.attributes() == nullptr) return false;
  }
  return false;
}

bool WriteAll(intptr_t file, const char* data, size_t size) {
  return writeAll(reinterpret_cast<HANDLE>(file), reinterpret_cast<const uint8_t*>(data), size);
}

// A made file gets an empty DACL that is not protected, which leaves it the ACEs its folder
// hands down: what a file made without a security descriptor gets.
bool CloseWritten(intptr_t file, const std::string& path, bool made) {
  const HANDLE handle = reinterpret_cast<HANDLE>(file);
  DWORD failure = ERROR_SUCCESS;
  if (made) {
    ACL empty;
    std::wstring name = wide(path);
    if (!InitializeAcl(&empty, sizeof empty, ACL_REVISION)) {
      failure = GetLastError();
    } else {
      failure =
          SetNamedSecurityInfoW(&name[0], SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, &empty, nullptr);
    }
  }
  if (!CloseHandle(handle) && failure == ERROR_SUCCESS) failure = GetLastError();
  SetLastError(failure);
  return failure == ERROR_SUCCESS;
}

uint64_t ProcessId() {
  return GetCurrentProcessId();
}

bool ProcessRuns(uint64_t pid) {
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

}  // namespace hostos
