/*
 * Points the COM links of a Wine prefix at the controller's lines for the lifetime of one object.
 * The constructor finds the dosdevices folder from the given environment and replaces the links
 * one by one, recording what each led to; the destructor works from that record. A link that
 * cannot be made costs a message on stderr and that one port, and the rest are still tried.
 */
#include "wine_com_links.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

bool isWine(const std::vector<std::string>& program) {
  if (program.empty()) return false;
  const std::string& path = program[0];
  const size_t slash = path.rfind('/');
  // Only the first four characters after the last slash count: /usr/bin/wine64 matches,
  // /opt/wine/run does not.
  return path.compare(slash == std::string::npos ? 0 : slash + 1, 4, "wine") == 0;
}

std::optional<std::string> setting(const std::vector<std::string>& environment,
                                   const std::string& name) {
  const std::string prefix = name + "=";
  for (const std::string& variable : environment) {
    if (variable.rfind(prefix, 0) == 0) return variable.substr(prefix.size());
  }
  return std::nullopt;
}

std::optional<std::string> dosDevices(const std::vector<std::string>& environment) {
  std::optional<std::string> prefix = setting(environment, "WINEPREFIX");
  // An empty WINEPREFIX counts as unset.
  if (!prefix || prefix->empty()) {
    const std::optional<std::string> home = setting(environment, "HOME");
    if (!home) return std::nullopt;
    prefix = *home + "/.wine";
  }
  return *prefix + "/dosdevices";
}

std::optional<std::string> linkTarget(const std::string& path) {
  char target[PATH_MAX];
  const ssize_t length = readlink(path.c_str(), target, sizeof target);
  // readlink cuts a long target without an error, so a completely filled buffer is taken as a
  // failure.
  if (length < 0 || length == static_cast<ssize_t>(sizeof target)) return std::nullopt;
  return std::string(target, static_cast<size_t>(length));
}

// Replaces path by a link to target in one step: a Wine process never finds it missing.
bool linkInPlace(const std::string& path, const std::string& target) {
  // The temporary link sits in the same folder because rename cannot cross file systems; the
  // process id keeps two runners from sharing a name.
  const std::string made = path + ".brix-" + std::to_string(getpid());
  unlink(made.c_str());
  if (symlink(target.c_str(), made.c_str()) != 0) return false;
  if (rename(made.c_str(), path.c_str()) == 0) return true;
  unlink(made.c_str());
  return false;
}

}  // namespace

WineComLinks::WineComLinks(const std::vector<std::string>& program,
                           const std::vector<std::string>& environment,
                           const std::map<int, std::string>& lines) {
  if (!isWine(program) || lines.empty()) return;
  const std::optional<std::string> folder = dosDevices(environment);
  struct stat info {};
  if (!folder || stat(folder->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    std::fprintf(stderr,
                 "brix sim run: no Wine prefix with a dosdevices folder (%s): the program's COM "
                 "ports are not the controller's lines (make the prefix first: wineboot -i)\n",
                 folder ? folder->c_str() : "neither WINEPREFIX nor HOME is set");
    return;
  }
  for (const auto& [number, line] : lines) {
    Link link{*folder + "/com" + std::to_string(number), line, std::nullopt};
    // lstat looks at the link itself, so one whose target is gone is still found and remembered.
    if (lstat(link.path.c_str(), &info) == 0) {
      link.before = S_ISLNK(info.st_mode) ? linkTarget(link.path) : std::nullopt;
      if (!link.before) {
        std::fprintf(stderr, "brix sim run: %s is no link, so COM%d is not the controller's line\n",
                     link.path.c_str(), number);
        continue;
      }
    }
    if (!linkInPlace(link.path, link.line)) {
      std::fprintf(stderr, "brix sim run: cannot link %s to the controller's line: %s\n",
                   link.path.c_str(), std::strerror(errno));
      continue;
    }
    // Only links really made are recorded, so the destructor leaves skipped ones alone.
    links_.push_back(std::move(link));
  }
}

WineComLinks::~WineComLinks() {
  for (const Link& link : links_) {
    // A link removed meanwhile has no target, which also differs from the line, so it is not made
    // again.
    if (linkTarget(link.path) != link.line) continue;  // changed by someone else meanwhile
    if (link.before) {
      linkInPlace(link.path, *link.before);
    } else {
      unlink(link.path.c_str());
    }
  }
}
