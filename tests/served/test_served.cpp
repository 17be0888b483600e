// A served virtual controller with several processes attached: a process killed in the middle of
// EEPROM transfers (often while it holds the controller's lock) never wedges or corrupts it, a
// slot's event wakes one waiter of all the processes, the server's end leaves attached programs
// with calls that fail at once, and another user reaches nothing of it.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/report_fields.h"

namespace {

constexpr int kKills = 100;
constexpr int kLockedKills = 5;  // kills that caught the writer holding the controller's lock
constexpr int kMaxKills = 3000;

// A probe process with its stdin and stdout on pipes.
class Probe {
 public:
  Probe(const std::vector<std::string>& args, const std::vector<std::string>& environment,
        uid_t user = 0) {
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
      std::vector<char*> argv{const_cast<char*>(SERVED_PROBE)};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(SERVED_PROBE, argv.data());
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
  void Signal(int number) { kill(pid_, number); }
  int Wait() {
    int status = 0;
    if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
};

// A server of the built-in controller under a name of the test's own, in a runtime folder of
// the test's own, working in that folder.
class ServedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/served-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    runtime_ = folder;
    name_ = "t" + std::to_string(getpid());
    server_ = std::make_unique<Probe>(std::vector<std::string>{"serve", runtime_},
                                      Environment("BRIX_SIM_SERVE=" + name_));
    ASSERT_EQ(reportfields_Value(server_->Line(), "serving"), name_);
  }
  void TearDown() override {
    StopServer();
    std::system(("rm -rf " + runtime_).c_str());
  }
  void StopServer() {
    if (server_ == nullptr) return;
    server_->Signal(SIGTERM);
    server_->Wait();
    server_.reset();
  }
  std::vector<std::string> Environment(const std::string& mode) const {
    return {"XDG_RUNTIME_DIR=" + runtime_, mode, "BRIX_SIM="};
  }
  std::unique_ptr<Probe> Attached(const std::vector<std::string>& args, uid_t user = 0) const {
    return std::make_unique<Probe>(args, Environment("BRIX_SIM_ATTACH=" + name_), user);
  }
  std::string Folder() const { return runtime_ + "/brixsim/" + name_; }
  // Locks of the controller taken over from a dead owner so far.
  int LockRecoveries() const {
    const std::string status = Attached({"status"})->Line();
    const size_t at = status.find("\"lockRecoveries\": ");
    return at == std::string::npos ? -1 : std::atoi(status.c_str() + at + 18);
  }

  std::string runtime_;
  std::string name_;
  std::unique_ptr<Probe> server_;
};

TEST_F(ServedTest, KillingAnEepromWriterAtAnyMomentNeverWedgesOrCorruptsTheController) {
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> pause(1, 25);
  // At least kKills kills, and on until some of them caught the writer holding the lock.
  int kills = 0;
  int recoveries = 0;
  while ((kills < kKills || recoveries < kLockedKills) && kills < kMaxKills) {
    auto writer = Attached({"eeprom-writer"});
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    writer->Signal(SIGKILL);
    writer->Wait();
    if (++kills % kKills == 0) recoveries = LockRecoveries();
  }
  recoveries = LockRecoveries();
  std::printf("kills=%d lock_recoveries=%d\n", kills, recoveries);
  RecordProperty("kills", kills);
  RecordProperty("lock_recoveries", recoveries);
  EXPECT_GE(recoveries, kLockedKills);
  // The controller works for the next processes: an EEPROM round trip, and work on the rest
  // within its time-outs while another writer runs.
  EXPECT_EQ(reportfields_Value(Attached({"eeprom-check"})->Line(), "eeprom"), "1");
  auto writer = Attached({"eeprom-writer"});
  const std::string work = Attached({"worker", "500"})->Line();
  SCOPED_TRACE(work);
  EXPECT_GT(std::atol(reportfields_Value(work, "steps").c_str()), 0);
  EXPECT_EQ(reportfields_Value(work, "wrong"), "0");
  EXPECT_LT(std::atof(reportfields_Value(work, "slowest_ms").c_str()), 1000.0);
}

// A program that ended where the chip holds the data line low (no start condition can be made
// there) leaves a bus that the next transfer frees: in a program that was running already, and
// in one that starts after.
TEST_F(ServedTest, TheNextTransferFreesABusLeftInTheMiddleOfATransfer) {
  for (const char* where : {"ack", "read"}) {
    SCOPED_TRACE(where);
    auto running = Attached({"eeprom-check-again"});
    ASSERT_EQ(reportfields_Value(running->Line(), "eeprom"), "1");
    EXPECT_EQ(reportfields_Value(Attached({"eeprom-cut", where})->Line(), "held"), "1");
    running->Say("go\n");
    EXPECT_EQ(reportfields_Value(running->Line(), "eeprom"), "1");
    EXPECT_EQ(reportfields_Value(Attached({"eeprom-cut", where})->Line(), "held"), "1");
    EXPECT_EQ(reportfields_Value(Attached({"eeprom-check"})->Line(), "eeprom"), "1");
  }
}

TEST_F(ServedTest, TheWorkerKeepsWorkingWhileWritersAreKilled) {
  auto worker = Attached({"worker", "3000"});
  std::mt19937 random(777);
  std::uniform_int_distribution<int> pause(1, 25);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
  while (std::chrono::steady_clock::now() < end) {
    auto writer = Attached({"eeprom-writer"});
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    writer->Signal(SIGKILL);
    writer->Wait();
  }
  const std::string work = worker->Line();
  SCOPED_TRACE(work);
  EXPECT_GT(std::atol(reportfields_Value(work, "steps").c_str()), 0);
  EXPECT_EQ(reportfields_Value(work, "wrong"), "0");
  EXPECT_LT(std::atof(reportfields_Value(work, "slowest_ms").c_str()), 1000.0);
}

TEST_F(ServedTest, ASlotEventWakesOneWaiterOfAllProcesses) {
  constexpr int kRaises = 5;
  auto first = Attached({"count-irq", "4", "2500"});
  auto second = Attached({"count-irq", "4", "2500"});
  ASSERT_EQ(reportfields_Value(first->Line(), "ready"), "1");
  ASSERT_EQ(reportfields_Value(second->Line(), "ready"), "1");
  EXPECT_EQ(reportfields_Value(Attached({"raise", "4", std::to_string(kRaises)})->Line(), "raised"),
            "5");
  const int calls = std::atoi(reportfields_Value(first->Line(), "calls").c_str()) +
                    std::atoi(reportfields_Value(second->Line(), "calls").c_str());
  EXPECT_EQ(calls, kRaises);
}

// A rebuild that one process asks for is the controller of every process: neither one attached
// before it nor one attached after it finds the SRAM that the new description leaves out.
TEST_F(ServedTest, EveryAttachedProcessFollowsARebuild) {
  auto program = Attached({"sram-after"});
  ASSERT_EQ(reportfields_Value(program->Line(), "ready"), "1");
  EXPECT_EQ(reportfields_Value(Attached({"reset", "[sram]\npresent = false\n"})->Line(), "reset"),
            "1");
  auto later = Attached({"sram-after"});
  ASSERT_EQ(reportfields_Value(later->Line(), "ready"), "1");
  for (Probe* attached : {program.get(), later.get()}) {
    attached->Say("go\n");
    EXPECT_EQ(reportfields_Value(attached->Line(), "sram"), "0");
  }
}

// The server stopped with SIGTERM, or killed: attached calls return at once and find nothing
// (opening the COM name of one of its lines fails: the name leads to its link, which is gone or
// leads to a terminal that is gone; never to the host's device).
class ServerEnd : public ServedTest, public ::testing::WithParamInterface<int> {};

TEST_P(ServerEnd, LeavesAttachedCallsFailingAtOnce) {
  auto program = Attached({"after-server"});
  ASSERT_EQ(reportfields_Value(program->Line(), "ready"), "1");
  server_->Signal(GetParam());
  server_->Wait();
  server_.reset();
  program->Say("go\n");
  const std::string report = program->Line();
  SCOPED_TRACE(report);
  EXPECT_EQ(reportfields_Value(report, "type"), "0");    // an empty slot
  EXPECT_EQ(reportfields_Value(report, "memory"), "0");  // no EEPROM answers
  EXPECT_LT(std::atof(reportfields_Value(report, "ms").c_str()), 2000.0);
  EXPECT_EQ(program->Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Served, ServerEnd, ::testing::Values(SIGTERM, SIGKILL));

// A description named by a bare file name, in the folder of the program (not the server's): the
// memory files it names are kept next to it, where the program is told they are.
TEST_F(ServedTest, ADescriptionsRelativePathsStartFromItsFolderForTheServerToo) {
  const std::string program = runtime_ + "/program";
  ASSERT_EQ(mkdir(program.c_str(), 0700), 0);
  FILE* description = std::fopen((program + "/controller.toml").c_str(), "w");
  ASSERT_NE(description, nullptr);
  std::fputs("[eeprom]\nfile = \"eeprom.bin\"\n", description);
  std::fclose(description);
  const std::string report = Attached({"reset-relative", program, "controller.toml"})->Line();
  SCOPED_TRACE(report);
  EXPECT_EQ(reportfields_Value(report, "wrote"), "1");
  EXPECT_EQ(reportfields_Value(report, "saved"), "1");
  EXPECT_EQ(reportfields_Value(report, "file"), program + "/eeprom.bin");
  EXPECT_EQ(access((program + "/eeprom.bin").c_str(), F_OK), 0);
  EXPECT_NE(access((runtime_ + "/eeprom.bin").c_str(), F_OK), 0);  // the server's folder
}

// A line an attached process makes is its own, with the settings applied to it: another
// process's line of the same number, or a rebuild that process asks for, leaves them alone.
TEST_F(ServedTest, TheSettingsOfAnAttachedProcesssOwnLineStayItsOwn) {
  auto first = Attached({"own-line", "9600"});
  ASSERT_EQ(reportfields_Value(first->Line(), "baud"), "9600");
  auto second = Attached({"own-line", "19200"});
  ASSERT_EQ(reportfields_Value(second->Line(), "baud"), "19200");
  EXPECT_EQ(reportfields_Value(Attached({"reset", "[sram]\npresent = false\n"})->Line(), "reset"),
            "1");
  first->Say("go\n");
  const std::string report = first->Line();
  EXPECT_EQ(reportfields_Value(report, "count"), "1");
  EXPECT_EQ(reportfields_Value(report, "baud"), "9600");
  second->Say("go\n");
  EXPECT_EQ(first->Wait(), 0);
}

// A rebuild that keeps a line's COM number never makes the library forget the name meanwhile (a
// forgotten name opens the host's device); a number the rebuild drops is forgotten.
TEST_F(ServedTest, ARebuildForgetsOnlyTheComNamesItDrops) {
  const std::string line8 =
      "[[lines]]\ncom = 8\n[[lines.modules]]\naddress = 1\nkind = \"digital\"\n"
      "input_count = 8\noutput_count = 8\n";
  const std::string sxSlot =
      "[[slots]]\nslot = 3\nmodule = \"sx\"\nkind = \"digital\"\ninput_count = 16\n"
      "output_count = 16\n";
  const struct {
    std::string description;
    const char* forgotten;
  } kCases[] = {
      {sxSlot + line8, ""},  // COM8 and COM9 (the SX line), as the default has them
      {line8, "9"},
  };
  for (const auto& next : kCases) {
    const std::string report = Attached({"renames-at-reset", next.description})->Line();
    SCOPED_TRACE(report);
    EXPECT_EQ(reportfields_Value(report, "reset"), "1");
    EXPECT_EQ(reportfields_Value(report, "forgot"), next.forgotten);
  }
}

// The server shows each attached process by the pid the system gives it, and its command.
TEST_F(ServedTest, TheStatusShowsAnAttachedProcessByItsOwnPid) {
  const std::string status = Attached({"status"})->Line();
  SCOPED_TRACE(status);
  EXPECT_NE(status.find("{\"pid\": " + reportfields_Value(status, "pid") +
                        ", \"command\": \"served_probe\"}"),
            std::string::npos);
}

TEST_F(ServedTest, ASecondServerOfTheNameIsRefused) {
  Probe second({"serve"}, Environment("BRIX_SIM_SERVE=" + name_));
  EXPECT_EQ(second.Line(), "error=a virtual controller named " + name_ + " is already running");
  EXPECT_EQ(second.Wait(), 1);
  EXPECT_EQ(reportfields_Value(Attached({"eeprom-check"})->Line(), "eeprom"), "1");
}

// Short of files at any step of making the served controller, a server reports why it does not
// serve, and never runs a controller of its own instead.
// The sanitizers' runtimes need descriptors of their own (a pipe to test whether memory can be
// read, say): short of files they report faults that are not there.
TEST_F(ServedTest, AServerShortOfFilesAtAnyStepSaysWhy) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitized process cannot run short of files";
#endif
  const std::string name = name_ + "-short";
  for (int spare = 1; spare <= 24; ++spare) {  // with none, not even the library loads
    Probe server({"serve-short-of-files", std::to_string(spare)},
                 Environment("BRIX_SIM_SERVE=" + name));
    const std::string report = server.Line();
    SCOPED_TRACE(report);
    const bool serving = reportfields_Value(report, "serving") == name;
    EXPECT_NE(serving, !reportfields_Value(report, "error").empty());
    EXPECT_EQ(server.Wait(), 0);
  }
}

TEST_F(ServedTest, AnotherUserReachesNothingOfIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a probe as another user";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  char device[256] = {};
  ASSERT_GT(readlink((Folder() + "/COM8").c_str(), device, sizeof device - 1), 0);
  // The runtime folder may be open to all (as /tmp is): only what the server made is private.
  chmod(runtime_.c_str(), 0755);
  struct stat info {};
  ASSERT_EQ(stat(device, &info), 0);
  EXPECT_EQ(info.st_mode & 077, 0u);
  auto intruder = Attached({"intrude", Folder(), device}, nobody->pw_uid);
  const std::string report = intruder->Line();
  SCOPED_TRACE(report);
  EXPECT_EQ(reportfields_Value(report, "attach_error"), "yes");
  EXPECT_EQ(reportfields_Value(report, "state"), "0");
  EXPECT_EQ(reportfields_Value(report, "line"), "0");
  EXPECT_EQ(reportfields_Value(report, "pty"), "0");
  EXPECT_EQ(reportfields_Value(report, "socket"), "0");
}

}  // namespace
