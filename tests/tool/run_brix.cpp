/*
 * Forks and executes the tool with its stderr, and its stdout unless a terminal is given, sent to
 * temporary files, so a child that prints a lot never blocks on a full pipe. The constructor
 * starts the child, finished polls it without blocking, and wait reaps it and reads both files.
 * The files last until the destructor, which first kills and reaps a child that was never waited
 * for.
 */
#include "run_brix.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

int openOrDie(const std::string& path, int flags) {
  const int fd = open(path.c_str(), flags, 0600);
  if (fd < 0) _exit(126);
  return fd;
}

std::string tempName(const char* what) {
  std::string path = std::filesystem::temp_directory_path().string() + "/brix_" + what + "_XXXXXX";
  // Creates the file and fills in the X's in place, so the name is already taken when the child
  // opens it without O_CREAT.
  const int fd = mkstemp(path.data());
  if (fd >= 0) close(fd);
  return path;
}

// The '=' check keeps BRIX_COM1 from matching an entry for BRIX_COM10.
bool named(const char* entry, const std::string& name) {
  return std::strncmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=';
}

}  // namespace

// The child's environment: this process's, less every BRIX_ variable, then the call's own. The
// tests expect the built-in virtual controller and default settings; a developer's BRIX_PORTS,
// BRIX_SIM, BRIX_SIM_ATTACH or BRIX_COMn would steer brix elsewhere (BRIX_PORTS=x86 as root
// reaches the host's own ports).
std::vector<std::string> childEnvironment(const BrixCall::Environment& own) {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    bool replaced = false;
    for (const auto& variable : own) replaced = replaced || named(*entry, variable.first);
    if (!replaced && std::strncmp(*entry, "BRIX_", 5) != 0) variables.emplace_back(*entry);
  }
  for (const auto& [name, value] : own) variables.push_back(name + "=" + value);
  return variables;
}

// The pointers lead into the strings themselves, so texts must outlive the result and stay
// unmodified while it is used.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

BrixProcess::BrixProcess(const BrixCall& call)
    : outPath_(tempName("out")), errPath_(tempName("err")) {
  std::vector<std::string> args{BRIX_TOOL_PATH};
  args.insert(args.end(), call.args.begin(), call.args.end());
  // Built before the fork: the child of a threaded test calls nothing that allocates.
  std::vector<std::string> environment = childEnvironment(call.env);
  const std::vector<char*> argv = pointersTo(args);
  const std::vector<char*> envp = pointersTo(environment);
  pid_ = fork();
  // The parent returns here, and so does a failed fork, whose pid_ of -1 makes the other methods
  // skip the child and leaves the status at -1.
  if (pid_ != 0) return;
  if (!call.directory.empty() && chdir(call.directory.c_str()) != 0) _exit(126);
  if (call.terminal >= 0) {
    dup2(call.terminal, STDIN_FILENO);
    dup2(call.terminal, STDOUT_FILENO);
  } else {
    dup2(openOrDie(call.stdinPath, O_RDONLY), STDIN_FILENO);
    dup2(openOrDie(outPath_, O_WRONLY | O_TRUNC), STDOUT_FILENO);
  }
  dup2(openOrDie(errPath_, O_WRONLY | O_TRUNC), STDERR_FILENO);
  execve(argv[0], argv.data(), envp.data());
  // Reached only when execve fails. _exit skips the exit handlers and stdio buffers copied from
  // the test process.
  _exit(127);
}

BrixProcess::~BrixProcess() {
  if (!waited_) {
    signal(SIGKILL);
    wait(0);
  }
  unlink(outPath_.c_str());
  unlink(errPath_.c_str());
}

void BrixProcess::signal(int number) const {
  if (pid_ > 0) kill(pid_, number);
}

std::string BrixProcess::outputSoFar() const {
  return readFile(outPath_);
}

bool BrixProcess::finished() {
  // Once the child is reaped its status is kept, since a second waitpid could not collect it
  // again.
  if (!reaped_ && pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
  return reaped_;
}

BrixRun BrixProcess::wait(int limitMs) {
  constexpr auto kPoll = std::chrono::milliseconds(10);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (pid_ > 0 && !finished() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(kPoll);
  }
  BrixRun run;
  if (finished()) {
    // A child ended by SIGTERM (15) gives 143.
    run.status = WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
  } else if (pid_ > 0) {
    // Past the limit the child is killed and reaped, but run.status keeps its initial -1, which
    // tells a time-out from a SIGKILL sent by others (137).
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
    reaped_ = true;
  }
  waited_ = true;
  run.out = readFile(outPath_);
  run.err = readFile(errPath_);
  return run;
}

BrixRun runBrix(const BrixCall& call) {
  // The temporary lives until the full expression ends, so the output is read before its files are
  // unlinked.
  return BrixProcess(call).wait();
}

TempDir::TempDir() {
  path_ = std::filesystem::temp_directory_path().string() + "/brix_tool_XXXXXX";
  // An empty path tells the destructor that there is nothing to remove.
  if (mkdtemp(path_.data()) == nullptr) path_.clear();
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string& name, const std::string& text) const {
  // The unnamed stream closes at the end of this statement, so the text is flushed before the path
  // is returned.
  std::ofstream(file(name), std::ios::binary) << text;
  return file(name);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
