// Reading descriptions from files and from BRIX_SIM: the file is read only when it is a regular
// file of a sane size, and the paths it names start from its own folder.
#include <atomic>
#include <cstdlib>

#include "description/description.h"
#include "host/host_files.h"

namespace {

// Set once, when the controller of the process is built; never freed, since any thread may read it
// until the process ends.
std::atomic<const std::string*> gRefusalInForce{nullptr};

std::string absoluteFrom(const std::string& folder, const std::string& path) {
  if (path.empty() || hostfiles_IsAbsolute(path)) return path;
  if (folder.empty()) return path;
  const char last = folder.back();
  return last == '/' || last == '\\' ? folder + path : folder + "/" + path;
}

// Absolute paths keep naming the same files when the program changes its current folder later.
void makeAbsolute(const std::string& folder, Description* description) {
  for (FileSetting* file :
       {&description->eeprom.file, &description->sram.file, &description->trace.vcd}) {
    file->path = absoluteFrom(folder, file->path);
  }
}

}  // namespace

bool description_FromText(const std::string& text, const std::string& folder, Description* out,
                          std::string* error) {
  Description description;
  if (!description_Parse(text, &description, error)) return false;
  const std::string current = hostfiles_CurrentFolder();
  makeAbsolute(folder.empty() ? current : absoluteFrom(current, folder), &description);
  if (!description_CheckFiles(description, error)) return false;
  *out = description;
  return true;
}

bool description_Load(const std::string& path, Description* out, std::string* error,
                      DescriptionText* source) {
  std::string text;
  if (!hostfiles_ReadRegular(path, kMaxDescriptionBytes, &text, error)) return false;
  // The folder of the absolute path: a bare file name has an empty folder of its own, which
  // another process (the server of an attached controller) would read as its current folder.
  const std::string absolute = absoluteFrom(hostfiles_CurrentFolder(), path);
  const std::string folder = hostfiles_FolderOf(absolute);
  if (!description_FromText(text, folder, out, error)) {
    *error = path + ": " + *error;
    return false;
  }
  if (source != nullptr) *source = DescriptionText{text, folder, absolute};
  return true;
}

bool description_InForce(Description* out, std::string* error, DescriptionText* source) {
  const char* path = std::getenv("BRIX_SIM");
  DescriptionText own;
  DescriptionText& used = source != nullptr ? *source : own;
  used = DescriptionText{kDefaultDescription, "", ""};
  if (path == nullptr || *path == '\0') return description_Parse(kDefaultDescription, out, error);
  if (description_Load(path, out, error, &used)) return true;
  used = DescriptionText{kRefusedDescription, "", ""};
  std::string unused;
  description_Parse(kRefusedDescription, out, &unused);
  const std::string* expected = nullptr;
  const std::string* refusal = new std::string(*error);
  if (!gRefusalInForce.compare_exchange_strong(expected, refusal)) delete refusal;
  return false;
}

const char* description_RefusalInForce() {
  const std::string* refusal = gRefusalInForce.load();
  return refusal != nullptr ? refusal->c_str() : "";
}
