/*
 * Holds one 32-bit value per slot in memory and mirrors the whole set to a small text file. The
 * constructor loads that file once, Find answers from memory alone, and Keep updates memory and
 * then rewrites the file through a temporary one. Trouble with the file is only a warning on
 * stderr, and the program goes on.
 */
#include "latch_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "private_file.h"

namespace {
constexpr const char* kFileName = "/latches";

void warn(const std::string& text) {
  std::fprintf(stderr, "brix-gateway: %s\n", text.c_str());
}

// Writes text to path through a new owner-only file renamed into place, so a reader never sees
// half of it.
bool writePrivate(const std::string& path, const std::string& text, std::string* error) {
  const std::string temporary = path + ".new";
  // O_EXCL below refuses an existing file, so a leftover from an interrupted run must go first.
  unlink(temporary.c_str());
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // close stands before ok in the condition, so the descriptor is released even when the write
  // fell short.
  ok = fd >= 0 && close(fd) == 0 && ok;
  ok = ok && rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) {
    *error = path + ": " + std::strerror(errno);
    unlink(temporary.c_str());
  }
  return ok;
}
}  // namespace

LatchStore::LatchStore(std::string directory) {
  if (directory.empty()) return;
  path_ = directory + kFileName;
  if (access(path_.c_str(), F_OK) != 0) return;
  std::string text;
  std::string error;
  if (!privateFile_Read(path_, &text, &error)) {
    warn(error + "; the latches start unknown");
    return;
  }
  std::istringstream lines(text);
  int slot = 0;
  uint32_t value = 0;
  std::string word;
  // A line such as "slot3 0x1F" gives latches_[3] = 31; hex input accepts the 0x prefix.
  while (lines >> word && std::sscanf(word.c_str(), "slot%d", &slot) == 1 &&
         lines >> std::hex >> value >> std::dec) {
    latches_[slot] = value;
  }
  if (!lines.eof()) {
    latches_.clear();
    warn(path_ + ": not a list of latches; they start unknown");
  }
}

std::optional<uint32_t> LatchStore::Find(int slot) const {
  auto it = latches_.find(slot);
  if (it == latches_.end()) return std::nullopt;
  return it->second;
}

void LatchStore::Keep(int slot, uint32_t value) {
  if (path_.empty()) return;
  latches_[slot] = value;
  std::string text;
  char line[32];
  for (const auto& [kept, latch] : latches_) {
    std::snprintf(line, sizeof line, "slot%d 0x%X\n", kept, static_cast<unsigned>(latch));
    text += line;
  }
  std::string error;
  if (!writePrivate(path_, text, &error)) warn(error + "; a restart will not know the latch");
}
