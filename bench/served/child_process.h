// Processes the benchmark starts: its own roles (this program again, attached to the served
// controller) and brix. Each is started by its PID and ended by it.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

// The environment of this process with changes applied (a nullopt value removes the variable).
std::vector<std::string> childprocess_Environment(
    const std::map<std::string, std::optional<std::string>>& changes);

class ChildProcess {
 public:
  // Starts program with arguments (argv[0] included) and environment. passed[i] becomes the
  // child's descriptor 3 + i; the child's stdout goes to a pipe the caller reads when capture is
  // set, else to this process's stdout. Throws std::runtime_error when it cannot start.
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment, const std::vector<int>& passed,
               bool capture);
  // Ends a child still running with SIGTERM and reaps it.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Reads stdout until the line is printed, the child closes it or timeoutMs pass; the text read.
  std::string ReadUntil(const std::string& line, int timeoutMs);
  // Reads stdout to its end.
  std::string ReadAll();
  // Waits for the child to end: its exit status, or 128 + the signal that ended it.
  int Wait();
  void Signal(int number) const;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

// The exit status of a finished process's wait status.
int childprocess_ExitStatus(int waitStatus);
