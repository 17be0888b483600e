#include "run_brix.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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
  const int fd = mkstemp(path.data());
  if (fd >= 0) close(fd);
  return path;
}

}  // namespace

BrixProcess::BrixProcess(const BrixCall& call)
    : outPath_(tempName("out")), errPath_(tempName("err")) {
  std::vector<std::string> args{BRIX_TOOL_PATH};
  args.insert(args.end(), call.args.begin(), call.args.end());
  pid_ = fork();
  if (pid_ != 0) return;
  for (const auto& [name, value] : call.env) setenv(name.c_str(), value.c_str(), 1);
  if (!call.directory.empty() && chdir(call.directory.c_str()) != 0) _exit(126);
  if (call.terminal >= 0) {
    dup2(call.terminal, STDIN_FILENO);
    dup2(call.terminal, STDOUT_FILENO);
  } else {
    dup2(openOrDie(call.stdinPath, O_RDONLY), STDIN_FILENO);
    dup2(openOrDie(outPath_, O_WRONLY | O_TRUNC), STDOUT_FILENO);
  }
  dup2(openOrDie(errPath_, O_WRONLY | O_TRUNC), STDERR_FILENO);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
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
    run.status = WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
  } else if (pid_ > 0) {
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
  return BrixProcess(call).wait();
}

TempDir::TempDir() {
  path_ = std::filesystem::temp_directory_path().string() + "/brix_tool_XXXXXX";
  if (mkdtemp(path_.data()) == nullptr) path_.clear();
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string& name, const std::string& text) const {
  std::ofstream(file(name), std::ios::binary) << text;
  return file(name);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
