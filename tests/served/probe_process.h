// A probe process of the served controller's tests, with its stdin and stdout on pipes.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

// How a probe runs besides its role: as another user, from a copy of the program, with its
// stderr in a file.
struct ProbeRun {
  uid_t user = 0;
  std::string program = SERVED_PROBE;
  std::string errors;  // "": the test's own stderr
};

// A probe process with its stdin and stdout on pipes.
class Probe {
 public:
  Probe(const std::vector<std::string>& args, const std::vector<std::string>& environment,
        const ProbeRun& run = {}) {
    const uid_t user = run.user;
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    // The user's own group, looked up before the fork: a lookup in the child of a process with
    // threads may wait for a lock that no thread of the child will free.
    const passwd* const account = user != 0 ? getpwuid(user) : nullptr;
    const gid_t group = account != nullptr ? account->pw_gid : 0;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      if (!run.errors.empty()) {
        const int errors = open(run.errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (errors < 0 || dup2(errors, 2) < 0) _exit(125);
      }
      for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
      // The server ends on SIGTERM through sigwait: blocked in every thread from the start.
      sigset_t stop;
      sigemptyset(&stop);
      sigaddset(&stop, SIGTERM);
      sigprocmask(SIG_BLOCK, &stop, nullptr);
      // Root's supplementary groups go first: they would stay with the process after setuid.
      if (user != 0 && (account == nullptr || setgroups(0, nullptr) != 0 || setgid(group) != 0 ||
                        setuid(user) != 0)) {
        _exit(126);
      }
      std::vector<char*> argv{const_cast<char*>(run.program.c_str())};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(run.program.c_str(), argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~Probe() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
    if (stdin_ >= 0) close(stdin_);
    if (stdout_ >= 0) close(stdout_);
  }

  // The next line it prints ("" when it printed none within timeoutMs).
  std::string Line(int timeoutMs = 20000) {
    std::string line;
    char c;
    while (true) {
      pollfd wait{stdout_, POLLIN, 0};
      if (poll(&wait, 1, timeoutMs) <= 0 || read(stdout_, &c, 1) != 1 || c == '\n') return line;
      line += c;
    }
  }
  void Say(const std::string& text) { (void)!write(stdin_, text.data(), text.size()); }
  // A stop takes hold only when the process next runs: the call returns once it has, so that
  // what the test does next meets a stopped process.
  void Signal(int number) {
    kill(pid_, number);
    int status = 0;
    if (number == SIGSTOP) waitpid(pid_, &status, WUNTRACED);
  }
  int Wait() {
    int status = 0;
    if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Its exit status once it ended within timeoutMs, else -2 (it still runs).
  int WaitFor(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) return -2;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
};
