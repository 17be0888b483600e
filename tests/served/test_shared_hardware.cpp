// Two processes attached to one served virtual controller run hardware sequences side by side:
// each memory block, EEPROM transfer, Super I/O session, read-modify-write of the interrupt
// registers and loan of the board watchdog register reaches the hardware whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/report_fields.h"

extern char** environ;

namespace {

constexpr const char* kWorkMs = "600";

// A program run with settings added to this process's environment, its stdin and stdout on
// pipes.
class Program {
 public:
  Program(const char* path, const std::vector<std::string>& args,
          const std::vector<std::string>& settings) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<std::string> environment = settings;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string name = std::string(*entry).substr(0, std::strcspn(*entry, "="));
      bool replaced = false;
      for (const std::string& setting : settings) replaced |= setting.rfind(name + "=", 0) == 0;
      if (!replaced) environment.push_back(*entry);
    }
    std::vector<char*> argv{const_cast<char*>(path)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& setting : environment) envp.push_back(setting.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The server ends on SIGTERM through sigwait: blocked from its start.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    posix_spawnattr_setsigmask(&attributes, &stop);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    if (posix_spawn(&pid_, path, &actions, &attributes, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~Program() {
    Stop(SIGKILL);
    close(stdin_);
    close(stdout_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The next line it prints ("" when it printed none within a minute).
  std::string Line() {
    std::string line;
    char c;
    pollfd wait{stdout_, POLLIN, 0};
    while (poll(&wait, 1, 60000) == 1 && read(stdout_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  void Say(const std::string& text) { (void)!write(stdin_, text.data(), text.size()); }
  void Stop(int signal) {
    if (pid_ <= 0) return;
    kill(pid_, signal);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
};

// A served controller (the built-in default) under a name and in a runtime folder of the test's
// own.
class SharedHardwareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/shared-hardware-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    runtime_ = folder;
    name_ = "h" + std::to_string(getpid());
    server_ = std::make_unique<Program>(SERVED_PROBE, std::vector<std::string>{"serve", runtime_},
                                        Settings("BRIX_SIM_SERVE=" + name_));
    ASSERT_EQ(reportfields_Value(server_->Line(), "serving"), name_);
  }
  void TearDown() override {
    server_->Stop(SIGTERM);
    std::system(("rm -rf " + runtime_).c_str());
  }
  std::vector<std::string> Settings(const std::string& mode) const {
    return {"XDG_RUNTIME_DIR=" + runtime_, mode, "BRIX_SIM="};
  }
  std::unique_ptr<Program> Attached(const std::vector<std::string>& args) const {
    return std::make_unique<Program>(HARDWARE_PROBE, args, Settings("BRIX_SIM_ATTACH=" + name_));
  }

  std::string runtime_;
  std::string name_;
  std::unique_ptr<Program> server_;
};

TEST_F(SharedHardwareTest, SequencesOfTwoProcessesNeverInterleave) {
  struct Case {
    const char* what;
    std::vector<std::string> first, second;
  } cases[] = {
      // A page register moved between another process's page write and its data access.
      {"SRAM blocks", {"sram", kWorkMs, "0x00000"}, {"sram", kWorkMs, "0x40000"}},
      {"EEPROM blocks", {"eeprom", kWorkMs, "0x0000"}, {"eeprom", kWorkMs, "0x2000"}},
      {"Super I/O sessions", {"superio-watchdog", kWorkMs}, {"rotary", kWorkMs, "9"}},
      {"interrupt mask and enable bits", {"slot", kWorkMs, "1"}, {"slot", kWorkMs, "2"}},
      {"the watchdog register's loan", {"board-watchdog", kWorkMs}, {"serial-number", kWorkMs}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto first = Attached(c.first);
    auto second = Attached(c.second);
    ASSERT_EQ(reportfields_Value(first->Line(), "ready"), "1");
    ASSERT_EQ(reportfields_Value(second->Line(), "ready"), "1");
    first->Say("go\n");
    second->Say("go\n");
    for (Program* program : {first.get(), second.get()}) {
      const std::string report = program->Line();
      SCOPED_TRACE(report);
      EXPECT_GT(std::atol(reportfields_Value(report, "steps").c_str()), 0);
      EXPECT_EQ(reportfields_Value(report, "wrong"), "0");
    }
  }
}

}  // namespace
