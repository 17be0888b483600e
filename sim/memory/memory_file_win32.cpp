// Win32 form of the memory files: the same contract as on POSIX, with binary handles, a flush
// before the rename, and MoveFileExW to replace the target in one step.
#include <windows.h>

#include <string>

#include "memory/memory_file.h"

namespace {

// Description paths are UTF-8 text.
std::wstring widePath(const std::string& path) {
  // Length -1 makes the count include the terminating null: "a.bin" gives 6 units, and the resize
  // below trims the string to 5.
  const int units = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
  if (units <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, &wide[0], units);
  wide.resize(static_cast<size_t>(units) - 1);
  return wide;
}

std::string reason(const std::string& path, const char* what) {
  return path + ": " + what + " (Windows error " + std::to_string(GetLastError()) + ")";
}

// ReadFile and WriteFile count in DWORDs; memories are far smaller, so one call per chunk of
// 1 MiB is plenty.
constexpr DWORD kChunk = 0x100000;

DWORD chunkOf(size_t size) {
  // A size of 0x180000 goes in two rounds, 0x100000 and then 0x80000.
  return size > kChunk ? kChunk : static_cast<DWORD>(size);
}

bool readAll(HANDLE file, uint8_t* data, size_t size) {
  while (size > 0) {
    DWORD done = 0;
    // ReadFile succeeds with no bytes at the end of a file. Without the second test, a file that
    // ends early would keep this loop running forever.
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

}  // namespace

bool memoryfile_Load(const std::string& path, uint8_t* data, size_t size, std::string* error) {
  const HANDLE file = CreateFileW(widePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // Only a missing file counts as a new memory; a missing folder gives ERROR_PATH_NOT_FOUND and
    // fails.
    if (code == ERROR_FILE_NOT_FOUND) return true;
    *error = reason(path, "cannot be opened");
    return false;
  }
  LARGE_INTEGER length{};
  // Checked before reading, so a file of the wrong size leaves data untouched. A read that fails
  // midway may have filled part of it.
  bool ok = GetFileSizeEx(file, &length) && static_cast<uint64_t>(length.QuadPart) == size;
  if (!ok) {
    *error = path + ": must hold exactly " + std::to_string(size) + " bytes";
  } else {
    ok = readAll(file, data, size);
    if (!ok) *error = reason(path, "cannot be read");
  }
  CloseHandle(file);
  return ok;
}

bool memoryfile_Save(const std::string& path, const uint8_t* data, size_t size,
                     std::string* error) {
  const std::wstring target = widePath(path);
  // The temporary file lies in the target's folder, so the move is a rename within one volume, and
  // the process id keeps two saving processes apart.
  const std::wstring temporary = target + L".tmp." + std::to_wstring(GetCurrentProcessId());
  const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = reason(path + ".tmp", "cannot be created");
    return false;
  }
  // The flush puts the bytes on disk before the target's name can lead to them; it is skipped when
  // writing already failed.
  const bool written = writeAll(file, data, size) && FlushFileBuffers(file);
  // The handle shares nothing, so the file cannot be renamed or deleted until it is closed. It is
  // closed even after a failed write, so that the cleanup below can work.
  const bool closed = CloseHandle(file);
  if (!written || !closed ||
      !MoveFileExW(temporary.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    *error = reason(path, "cannot be written");
    // Comes after the message is built, since DeleteFileW may replace the last error that reason
    // reports.
    DeleteFileW(temporary.c_str());
    return false;
  }
  return true;
}
