// Runs the brix tool as a child process, as a user or a script would, and collects what it
// printed and its exit status.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

struct BrixRun {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

struct BrixCall {
  using Environment = std::vector<std::pair<std::string, std::string>>;
  BrixCall(std::vector<std::string> arguments, Environment environment = {},
           std::string input = "/dev/null")
      : args(std::move(arguments)), env(std::move(environment)), stdinPath(std::move(input)) {}
  std::vector<std::string> args;
  Environment env;  // added to the child's environment, which has no BRIX_ variable of ours
  std::string stdinPath;
  int terminal = -1;      // when set: brix's stdin and stdout (a pseudo-terminal's slave)
  std::string directory;  // when set: brix's working directory
};

// Runs brix with the call's arguments, environment and stdin; waits for its end (a brix that
// hangs is killed after a minute and reported with status -1).
BrixRun runBrix(const BrixCall& call);

// A started brix that the test signals while it runs (for --keepalive and the like).
class BrixProcess {
 public:
  explicit BrixProcess(const BrixCall& call);
  ~BrixProcess();
  BrixProcess(const BrixProcess&) = delete;
  BrixProcess& operator=(const BrixProcess&) = delete;
  void signal(int number) const;
  // What brix has printed on stdout so far, while it runs.
  std::string outputSoFar() const;
  // True once brix has ended (wait then collects its output at once).
  bool finished();
  // Waits for the end (killing brix after limitMs, status -1) and collects the output.
  BrixRun wait(int limitMs = kRunLimitMs);
  static constexpr int kRunLimitMs = 60000;

 private:
  pid_t pid_ = -1;
  std::string outPath_;
  std::string errPath_;
  bool waited_ = false;
  bool reaped_ = false;
  int status_ = 0;  // the wait status, once reaped
};

// A fresh directory for the test's files, removed with its contents at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Writes text to name in the directory and returns its path.
  std::string write(const std::string& name, const std::string& text) const;

 private:
  std::string path_;
};

std::string readFile(const std::string& path);

// The environment of a child: this process's less every BRIX_ variable, then own.
std::vector<std::string> childEnvironment(const BrixCall::Environment& own);
// argv or envp for exec: pointers to texts, then a null pointer.
std::vector<char*> pointersTo(std::vector<std::string>& texts);
