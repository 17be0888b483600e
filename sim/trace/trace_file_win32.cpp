/*
 * Keeps a stdio stream as the open trace file, its pointer stored in the integer handle_.
 */
#include <cstdio>

#include "trace/trace_file.h"

namespace {
std::FILE* streamOf(intptr_t handle) {
  return reinterpret_cast<std::FILE*>(handle);
}
}  // namespace

bool TraceFile::Open(const std::string& path) {
  Close();
  std::FILE* stream = std::fopen(path.c_str(), "w");
  if (stream == nullptr) return false;
  handle_ = reinterpret_cast<intptr_t>(stream);
  return true;
}

bool TraceFile::Write(const std::string& text) {
  return isOpen() && std::fwrite(text.data(), 1, text.size(), streamOf(handle_)) == text.size();
}

bool TraceFile::Close() {
  if (!isOpen()) return true;
  std::FILE* stream = streamOf(handle_);
  handle_ = kNone;
  // Text may still sit in the stream's buffer until here, so a failed fclose means lost data.
  return std::fclose(stream) == 0;
}
