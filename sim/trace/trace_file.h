// The file a waveform trace goes to, one implementation per system (trace_file_posix.cpp,
// trace_file_win32.cpp). Errors leave errno set.
#pragma once

#include <cstdint>
#include <string>

class TraceFile {
 public:
  TraceFile() = default;
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;
  ~TraceFile() { Close(); }

  // Opens path for writing, dropping what it held; false when it cannot be.
  bool Open(const std::string& path);
  // Appends text; false when it could not all be written.
  bool Write(const std::string& text);
  // Ends the file (nothing when none is open); false when its last data did not reach it.
  bool Close();
  bool isOpen() const { return handle_ != kNone; }

 private:
  static constexpr intptr_t kNone = -1;
  intptr_t handle_ = kNone;
  unsigned newMode_ = 0;  // POSIX: the mode a file this object made gets at its close
};
