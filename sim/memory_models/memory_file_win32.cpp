// Win32 form of the memory files: the same contract as on POSIX, with binary handles, a flush
// before the rename, and ReplaceFileW to replace an image in one step with its attributes and
// security kept (MoveFileExW for a new one).
#include <windows.h>
// windows.h first: sddl.h needs its types.
#include <sddl.h>

#include <string>
#include <vector>

#include "description/host_files.h"
#include "memory_models/memory_file.h"

namespace {

// Description paths are UTF-8 text.
std::wstring widePath(const std::string& path) {
  // With length -1 the count includes the terminating null: abc needs 4 units, and the last resize
  // brings the string back to 3.
  const int units = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
  if (units <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, &wide[0], units);
  wide.resize(static_cast<size_t>(units) - 1);
  return wide;
}

constexpr wchar_t kTemporaryInfix[] = L".tmp.";

// Has to run before another API call replaces the thread's last error.
std::string reason(const std::string& path, const char* what) {
  return path + ": " + what + " (Windows error " + std::to_string(GetLastError()) + ")";
}

// ReadFile and WriteFile count in DWORDs; memories are far smaller, so one call per chunk of
// 1 MiB is plenty.
constexpr DWORD kChunk = 0x100000;

DWORD chunkOf(size_t size) {
  // The size is compared before it is narrowed to a DWORD: 0x180000 bytes go as 0x100000 and then
  // 0x80000.
  return size > kChunk ? kChunk : static_cast<DWORD>(size);
}

bool readAll(HANDLE file, uint8_t* data, size_t size) {
  while (size > 0) {
    DWORD done = 0;
    // At the end of a file ReadFile succeeds with 0 bytes; without the second test a short file
    // would loop forever.
    if (!ReadFile(file, data, chunkOf(size), &done, nullptr) || done == 0) return false;
    data += done;
    size -= done;
  }
  return true;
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

// The process id in the name of a temporary file of the image called base, or 0.
DWORD temporaryOwner(const std::wstring& name, const std::wstring& base) {
  const std::wstring prefix = base + kTemporaryInfix;
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return 0;
  DWORD pid = 0;
  for (size_t i = prefix.size(); i < name.size(); ++i) {
    // Tested before the multiplication, so pid stays at or below 999999999 and fits a DWORD.
    if (name[i] < L'0' || name[i] > L'9' || pid > 99999999) return 0;
    pid = pid * 10 + static_cast<DWORD>(name[i] - L'0');
  }
  return pid;
}

bool processRuns(DWORD pid) {
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  // OpenProcess reports an invalid parameter for an id that no process has. Other errors, such as
  // denied access, count as running, so that a file possibly in use is kept.
  if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
  // A process object can outlive its process while someone holds a handle to it. It is signalled
  // once the process has ended, so a wait of 0 that times out means still running.
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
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
  // ReplaceFileW needs an existing target, so a new image takes the other way.
  if (exists) {
    return ReplaceFileW(target.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                        nullptr, nullptr) != 0;
  }
  // The replace flag covers an image that appeared after the caller looked; write-through makes
  // the call return only when the move has reached the disk.
  return MoveFileExW(temporary.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace

bool memoryfile_Load(const std::string& path, uint8_t* data, size_t size, std::string* error) {
  const HANDLE file = CreateFileW(widePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // Only a missing file is a new memory; a missing folder gives a different code and fails.
    if (code == ERROR_FILE_NOT_FOUND) return true;
    *error = reason(path, "cannot be opened");
    return false;
  }
  LARGE_INTEGER length{};
  // Pipes and consoles have another type and are refused before their size is asked for.
  bool ok = GetFileType(file) == FILE_TYPE_DISK;
  if (!ok) {
    *error = path + ": is not a regular file";
  } else if (!GetFileSizeEx(file, &length) || static_cast<uint64_t>(length.QuadPart) != size) {
    *error = path + ": must hold exactly " + std::to_string(size) + " bytes";
    ok = false;
  } else if (!readAll(file, data, size)) {
    *error = reason(path, "cannot be read");
    ok = false;
  }
  CloseHandle(file);
  return ok;
}

bool memoryfile_Save(const std::string& path, const uint8_t* data, size_t size,
                     std::string* error) {
  const std::wstring target = widePath(path);
  const bool exists = GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES;
  if (exists && !hostfiles_Writable(path)) {
    *error = path + ": is read-only, not saved";
    return false;
  }
  const std::wstring temporary = target + kTemporaryInfix + std::to_wstring(GetCurrentProcessId());
  // A new image takes the folder's inherited security, as the temporary file does already.
  OwnerOnly ownerOnly;
  SECURITY_ATTRIBUTES* security = exists ? ownerOnly.attributes() : nullptr;
  if (exists && security == nullptr) {
    *error = reason(path + ".tmp", "cannot be made private");
    return false;
  }
  DeleteFileW(temporary.c_str());  // made anew, so that it has the security asked for
  const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, security, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = reason(path + ".tmp", "cannot be created");
    return false;
  }
  const bool written = writeAll(file, data, size) && FlushFileBuffers(file);
  const bool closed = CloseHandle(file);
  if (!written || !closed || !replaceWith(temporary, target, exists)) {
    *error = reason(path, "cannot be written");
    DeleteFileW(temporary.c_str());
    return false;
  }
  return true;
}

void memoryfile_RemoveStale(const std::string& path) {
  const std::wstring target = widePath(path);
  // Windows accepts both separators, so the last of either kind ends the folder.
  const size_t separator = target.find_last_of(L"/\\");
  const std::wstring folder =
      separator == std::wstring::npos ? L"" : target.substr(0, separator + 1);
  const std::wstring base = separator == std::wstring::npos ? target : target.substr(separator + 1);
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW((target + kTemporaryInfix + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  // Names are collected first and deleted after the search is closed, so the folder does not
  // change while it is being listed.
  std::vector<std::wstring> stale;
  do {
    const DWORD owner = temporaryOwner(found.cFileName, base);
    // The search returns bare names, so the folder is put in front again. The pattern alone is not
    // enough: temporaryOwner also requires a numeric ending.
    if (owner != 0 && !processRuns(owner)) stale.push_back(folder + found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  for (const std::wstring& name : stale) DeleteFileW(name.c_str());
}
