// Programs that return from main while their threads still call the library: the exit must
// never crash, whether the program linked the library or loaded it with dlopen().
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <ostream>
#include <string>

// Spawns each probe program in each mode many times in a row and requires every run to exit by
// itself with status 0. The raw wait status of a run passes from runOnce to the test, which judges
// it and has describe word the first bad one.
extern char** environ;

namespace {

// A race at exit shows only in some runs, so one clean run would prove little.
constexpr int kRunsPerCase = 100;

struct ExitCase {
  const char* probe;
  const char* mode;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ExitCase.
void PrintTo(const ExitCase& probe, std::ostream* out) {
  *out << probe.probe << " " << probe.mode;
}

// Runs the probe once; its wait status.
int runOnce(const ExitCase& probe) {
  char* argv[] = {const_cast<char*>(probe.probe), const_cast<char*>(probe.mode), nullptr};
  pid_t pid = 0;
  // No PATH search here: the probe must be a usable path. The -1 does not count as a normal exit,
  // so a failed spawn is a failed run.
  if (posix_spawn(&pid, probe.probe, nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

std::string describe(int status) {
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

class ProcessExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ProcessExit, ReturnFromMainWhileThreadsCallNeverCrashes) {
  int failed = 0;
  std::string first;
  for (int run = 0; run < kRunsPerCase; ++run) {
    const int status = runOnce(GetParam());
    // WEXITSTATUS means something only after WIFEXITED holds, hence the order.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) continue;
    if (failed++ == 0) first = describe(status);
  }
  EXPECT_EQ(failed, 0) << "of " << kRunsPerCase << " runs; the first ended with " << first;
}

INSTANTIATE_TEST_SUITE_P(Programs, ProcessExit,
                         ::testing::Values(ExitCase{EXIT_PROBE_LINKED, "last-error"},
                                           ExitCase{EXIT_PROBE_LINKED, "read-di"},
                                           ExitCase{EXIT_PROBE_LINKED, "uart-send"},
                                           ExitCase{EXIT_PROBE_LOADED, "last-error"},
                                           ExitCase{EXIT_PROBE_LOADED, "read-di"},
                                           ExitCase{EXIT_PROBE_LOADED, "uart-send"}),
                         [](const ::testing::TestParamInfo<ExitCase>& info) {
                           // Relies on the order of the values above: indexes 0 to 2 are linked, 3
                           // to 5 loaded. A new mode shifts that boundary.
                           std::string name = std::string(info.index < 3 ? "Linked_" : "Loaded_") +
                                              info.param.mode;
                           for (char& c : name) {
                             // Test names may not contain dashes: index 0 becomes
                             // "Linked_last_error".
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

}  // namespace
