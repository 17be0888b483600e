// The parallel-bus latches the gateway wrote, kept in an owner-only file of the service's runtime
// directory ($RUNTIME_DIRECTORY, a tmpfs that a reboot clears, as it resets the hardware), so a
// restarted gateway serves them again without writing them. Without the directory nothing is
// kept. Not thread-safe: the caller serialises (the backplane lock).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

class LatchStore {
 public:
  // Reads the file in directory (none: empty store); a file that is not owner-only or does not
  // parse is ignored with a warning.
  explicit LatchStore(std::string directory);
  std::optional<uint32_t> Find(int slot) const;
  // Keeps value for slot and rewrites the file (a warning when it cannot).
  void Keep(int slot, uint32_t value);

 private:
  std::string path_;  // empty: nothing is kept
  std::map<int, uint32_t> latches_;
};
