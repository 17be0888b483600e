/*
 * Starts a program with a chosen environment, hands it descriptors numbered from 3 up and, on
 * request, captures its standard output through a pipe. ReadUntil and ReadAll draw from that one
 * pipe, so text returned by one is gone for the other. Wait reaps the child once and keeps its
 * status; from then on Signal does nothing. The destructor terminates and reaps a child that was
 * not waited for.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace {

constexpr int kFirstPassedDescriptor = 3;
// Passed descriptors are first copied above the numbers they go to, so that placing one never
// overwrites another still to be placed.
constexpr int kStagingDescriptor = 100;

// The result points into texts, which must stay alive and unchanged while it is used. The closing
// null pointer marks the end of the list for posix_spawn.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (std::string& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

// Reads errno, so it must be called before anything that can change it.
std::runtime_error failure(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

// A change without a value removes the variable. With A=0, B=2 and C=3 inherited, setting A to 1
// and B to nothing gives C=3, A=1.
std::vector<std::string> childprocess_Environment(
    const std::map<std::string, std::optional<std::string>>& changes) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (changes.count(text.substr(0, text.find('='))) == 0) environment.push_back(text);
  }
  for (const auto& [name, value] : changes) {
    if (value) environment.push_back(name + "=" + *value);
  }
  return environment;
}

// Follows the shell's convention: exit code 3 stays 3, and death by SIGTERM (15) becomes 143.
int childprocess_ExitStatus(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  return 128 + (WIFSIGNALED(waitStatus) ? WTERMSIG(waitStatus) : 0);
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment,
                           const std::vector<int>& passed, bool capture) {
  int pipeEnds[2] = {-1, -1};
  // Close-on-exec keeps both pipe ends out of the child, apart from the copy placed on its
  // standard output. A stray write end there could keep ReadAll from seeing the end of the output.
  if (capture && pipe2(pipeEnds, O_CLOEXEC) != 0) throw failure("pipe");
  std::vector<int> staged;
  for (int descriptor : passed) {
    // For passed descriptors {4, 3}, moving 4 to 3 directly would destroy the old 3 before it was
    // placed. The copies, at 100 or above, avoid that.
    const int copy = fcntl(descriptor, F_DUPFD_CLOEXEC, kStagingDescriptor);
    if (copy < 0) {
      const std::runtime_error error = failure("fcntl");  // before close() can change errno
      for (int done : staged) close(done);
      if (capture) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
      }
      throw error;
    }
    staged.push_back(copy);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (capture) posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  for (size_t i = 0; i < staged.size(); ++i) {
    // The duplicate does not inherit close-on-exec, so it survives into the program while the
    // staged copy closes.
    posix_spawn_file_actions_adddup2(&actions, staged[i],
                                     kFirstPassedDescriptor + static_cast<int>(i));
  }
  std::vector<std::string> argumentCopy = arguments;
  std::vector<std::string> environmentCopy = environment;
  const std::vector<char*> argv = pointers(argumentCopy);
  const std::vector<char*> envp = pointers(environmentCopy);
  const int result =
      posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  for (int descriptor : staged) close(descriptor);
  // The parent must drop its write end, or reads from the pipe would never reach end of file.
  if (capture) close(pipeEnds[1]);
  if (result != 0) {
    // The destructor does not run when a constructor throws, so the pipe is closed here.
    // posix_spawn returns its error number, which goes into errno after the close for failure to
    // read.
    if (capture) close(pipeEnds[0]);
    errno = result;
    throw failure("cannot start " + program);
  }
  out_ = capture ? pipeEnds[0] : -1;
}

ChildProcess::~ChildProcess() {
  if (!reaped_) {
    Signal(SIGTERM);
    Wait();
  }
  if (out_ >= 0) close(out_);
}

// Returns all that was read, whether or not line came, so the caller has to look for it. The whole
// text is searched each time because line may arrive split over two reads.
std::string ChildProcess::ReadUntil(const std::string& line, int timeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string text;
  while (text.find(line) == std::string::npos) {
    // Worked out anew on each turn, so that interrupted polls and partial output do not extend the
    // time-out.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd ready{out_, POLLIN, 0};
    const int polled = poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) break;
    char bytes[512];
    const ssize_t got = read(out_, bytes, sizeof bytes);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(bytes, static_cast<size_t>(got));
  }
  return text;
}

// Blocks until every write end of the pipe is closed, which includes copies held by processes the
// child started.
std::string ChildProcess::ReadAll() {
  std::string text;
  char bytes[4096];
  for (;;) {
    const ssize_t got = read(out_, bytes, sizeof bytes);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return text;
    text.append(bytes, static_cast<size_t>(got));
  }
}

int ChildProcess::Wait() {
  if (!reaped_) {
    int waitStatus = 0;
    while (waitpid(pid_, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    status_ = childprocess_ExitStatus(waitStatus);
  }
  return status_;
}

void ChildProcess::Signal(int number) const {
  // Once the child is reaped, its pid may belong to another process.
  if (!reaped_) kill(pid_, number);
}
