// Memory images on the host's files: an image must have the memory's exact size, and a save
// replaces it in one step.
#include "memory_models/memory_file.h"

#include "host/host_files.h"

std::string memoryfile_SizeRule(uint64_t size) {
  return "must hold exactly " + std::to_string(size) + " bytes";
}

bool memoryfile_Load(const std::string& path, uint8_t* data, size_t size, std::string* error) {
  std::string contents;
  std::string problem;
  switch (hostfiles_ReadWhole(path, size, &contents, &problem)) {
    case HostRead::kMissing:
      return true;
    case HostRead::kFailed:
      *error = problem;
      return false;
    case HostRead::kTooLong:
    case HostRead::kRead:
      break;
  }
  if (contents.size() != size) {
    *error = path + ": " + memoryfile_SizeRule(size);
    return false;
  }
  contents.copy(reinterpret_cast<char*>(data), size);
  return true;
}

bool memoryfile_Save(const std::string& path, const uint8_t* data, size_t size,
                     std::string* error) {
  return hostfiles_Replace(path, data, size, error);
}

void memoryfile_RemoveStale(const std::string& path) {
  hostfiles_RemoveStale(path);
}
