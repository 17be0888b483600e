// Checks the files a description names before anything is built from it, so that a memory image
// or a trace that cannot be kept is refused with its line instead of failing quietly later.
#include <vector>

#include "description/description.h"
#include "host/host_files.h"
#include "memory_models/eeprom_model.h"
#include "memory_models/memory_file.h"
#include "memory_models/sram_model.h"

namespace {

struct NamedFile {
  const char* key;  // as the description writes it, e.g. "eeprom file"
  const FileSetting* file;
  uint64_t size;  // memory images: the only size they may have; 0: any
};

std::string at(const NamedFile& named, const std::string& what) {
  return "line " + std::to_string(named.file->line) + ": " + named.key + " " + named.file->path +
         " " + what;
}

// Why the file cannot serve, or "" when it can.
std::string problemOf(const NamedFile& named, const HostFileInfo& info) {
  switch (info.kind) {
    case HostFileKind::kUnreachable:
      return "cannot be reached (" + info.reason + ")";
    case HostFileKind::kDanglingLink:
      return "is a link to a missing file";
    case HostFileKind::kDirectory:
      return "is a directory";
    case HostFileKind::kOther:
      return kHostNotRegular;
    case HostFileKind::kMissing:
      if (!info.folderExists) return "is in a folder that does not exist";
      if (!info.folderWritable) return "is in a folder that cannot be written";
      return "";
    case HostFileKind::kRegular:
      break;
  }
  if (named.size != 0 && info.size != named.size) {
    return memoryfile_SizeRule(named.size) + " (it holds " + std::to_string(info.size) + ")";
  }
  if (!info.readable && named.size != 0) return "cannot be read";
  if (!info.writable) return "is read-only";
  // Saves write a temporary file beside the image and rename it over the image.
  if (named.size != 0 && !info.folderWritable) return "is in a folder that cannot be written";
  return "";
}

}  // namespace

bool description_CheckFiles(const Description& description, std::string* error) {
  const NamedFile all[] = {{"eeprom file", &description.eeprom.file, kEepromSize},
                           {"sram file", &description.sram.file, kSramSize},
                           {"trace vcd", &description.trace.vcd, 0}};
  std::vector<std::pair<const NamedFile*, std::string>> seen;  // with their identities
  for (const NamedFile& named : all) {
    if (named.file->path.empty()) continue;
    const HostFileInfo info = hostfiles_Probe(named.file->path);
    const std::string problem = problemOf(named, info);
    if (!problem.empty()) {
      *error = at(named, problem);
      return false;
    }
    for (const auto& [other, identity] : seen) {
      if (identity == info.identity) {
        *error = at(named, "is also the " + std::string(other->key) + " of line " +
                               std::to_string(other->file->line));
        return false;
      }
    }
    seen.emplace_back(&named, info.identity);
  }
  return true;
}
