// The host file questions that need no system call of their own.
#include "description/host_files.h"

bool hostfiles_ReadRegular(const std::string& path, size_t limit, std::string* text,
                           std::string* error) {
  const intptr_t file = hostfiles_OpenRegular(path, error);
  if (file == kNoHostFile) return false;
  // One byte more than allowed tells a file longer than the limit (or grown past it meanwhile).
  std::string contents(limit + 1, '\0');
  size_t done = 0;
  bool ok = true;
  while (done < contents.size()) {
    const int64_t got =
        hostfiles_ReadSome(file, path, &contents[done], contents.size() - done, error);
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    done += static_cast<size_t>(got);
  }
  hostfiles_Close(file);
  if (ok && done > limit) {
    *error = path + ": is longer than " + std::to_string(limit) + " bytes";
    ok = false;
  }
  if (ok) text->assign(contents, 0, done);
  return ok;
}
