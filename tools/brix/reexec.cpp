#include "reexec.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "output.h"
#include "run_words.h"

namespace {
constexpr const char* kSelf = "/proc/self/exe";
}  // namespace

void reexec_Brix(const std::vector<std::string>& arguments,
                 const std::vector<EnvironmentChange>& changes, const sigset_t* blocked) {
  for (const auto& [name, value] : changes) {
    const int result = value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    if (result != 0) throw CommandFailure("cannot set " + name + ": " + std::strerror(errno));
  }
  std::vector<std::string> words = arguments;
  words.insert(words.end(), runwords_Taken().begin(), runwords_Taken().end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  sigset_t before;
  if (blocked != nullptr) pthread_sigmask(SIG_BLOCK, blocked, &before);
  // The file's own path, so that the process keeps the name brix (ps, the served controller's
  // list of processes); /proc/self/exe itself where the file was replaced since brix started.
  char self[PATH_MAX];
  const ssize_t length = readlink(kSelf, self, sizeof self - 1);
  if (length > 0) {
    self[length] = '\0';
    execv(self, argv.data());
  }
  execv(kSelf, argv.data());
  const int error = errno;
  if (blocked != nullptr) pthread_sigmask(SIG_SETMASK, &before, nullptr);
  throw CommandFailure(std::string("cannot start brix again (/proc/self/exe): ") +
                       std::strerror(error));
}
