// A served virtual controller with several processes attached: a process killed in the middle of
// EEPROM transfers (often while it holds the controller's lock) never wedges or corrupts it, a
// slot's event wakes one waiter of all the processes, the server's end is told to attached
// programs and leaves them with calls that fail at once, no client holds the server up, the
// 65th process is refused, and another user reaches nothing of it nor can put a folder of theirs
// in its place.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "probe_process.h"
#include "support/report_fields.h"

namespace {

constexpr int kKills = 100;
constexpr int kLockedKills = 5;  // kills that caught the writer holding the controller's lock
constexpr int kMaxKills = 3000;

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
  std::unique_ptr<Probe> Attached(const std::vector<std::string>& args,
                                  const ProbeRun& run = {}) const {
    return std::make_unique<Probe>(args, Environment("BRIX_SIM_ATTACH=" + name_), run);
  }
  std::string Folder() const { return runtime_ + "/brixsim/" + name_; }
  // A connection to the server's socket that says nothing by itself.
  int Connect() const {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s/socket", Folder().c_str());
    const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(client);
      return -1;
    }
    return client;
  }
  // Whether the EEPROM image holds the round trip eeprom-check writes with pattern, by the end of
  // timeoutMs.
  static bool ImageHolds(const std::string& image, uint8_t pattern, int timeoutMs) {
    constexpr size_t kProbeAddress = 0x3F00;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      std::ifstream file(image, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      bool holds = bytes.size() >= kProbeAddress + 256;
      for (size_t i = 0; holds && i < 256; ++i) {
        holds = static_cast<uint8_t>(bytes[kProbeAddress + i]) == static_cast<uint8_t>(pattern ^ i);
      }
      if (holds) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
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

// The server stopped with SIGTERM, or killed: an attached program is told once, its wait for an
// interrupt ends, and its calls return at once and find nothing (opening the COM name of one of
// its lines fails: the name opens nothing, never the host's device nor a terminal that another
// program got since).
class ServerEnd : public ServedTest, public ::testing::WithParamInterface<int> {};

TEST_P(ServerEnd, TellsAttachedProgramsOnceAndLeavesTheirCallsFailingAtOnce) {
  const std::string errors = runtime_ + "/program-errors";
  auto program = Attached({"after-server"}, {0, SERVED_PROBE, errors});
  ASSERT_EQ(reportfields_Value(program->Line(), "ready"), "1");
  server_->Signal(GetParam());
  server_->Wait();
  server_.reset();
  const std::string report = program->Line();
  SCOPED_TRACE(report);
  EXPECT_EQ(reportfields_Value(report, "woke"), "1");
  EXPECT_EQ(reportfields_Value(report, "type"), "0");                  // an empty slot
  EXPECT_EQ(reportfields_Value(report, "memory").substr(0, 2), "0/");  // no EEPROM answers
  EXPECT_EQ(reportfields_Value(report, "write").substr(0, 2), "0/");
  EXPECT_EQ(reportfields_Value(report, "com8"), "0");
  EXPECT_LT(std::atof(reportfields_Value(report, "ms").c_str()), 2000.0);
  EXPECT_EQ(program->Wait(), 0);
  std::ifstream file(errors);
  const std::string told((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::string message = "BrixSim: the virtual controller " + name_ + " has stopped\n";
  const size_t first = told.find(message);
  EXPECT_NE(first, std::string::npos) << told;
  EXPECT_EQ(told.find(message, first + 1), std::string::npos) << told;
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

// A copy of the probe and its libraries in a folder of its own under /tmp, for another user who
// cannot reach the build tree (a clone in a private home folder); "" when that user cannot run
// it even there.
std::string reachableProbe(const passwd& user) {
  char folder[] = "/tmp/served-probe-XXXXXX";
  if (mkdtemp(folder) == nullptr || chmod(folder, 0755) != 0) return "";
  std::error_code failed;
  for (const char* file : {SERVED_PROBE, BRIXSDK_LIBRARY, BRIXSIM_LIBRARY}) {
    const std::filesystem::path from(file);
    std::filesystem::copy_file(from, folder / from.filename(), failed);
    if (failed) return "";
  }
  const std::string program = std::string(folder) + "/served_probe";
  Probe probe({"reachable"}, {"LD_LIBRARY_PATH=" + std::string(folder)},
              {user.pw_uid, program, ""});
  return probe.Line() == "reachable=1" ? program : "";
}

TEST_F(ServedTest, AnotherUserReachesNothingOfIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a probe as another user";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const std::string program = reachableProbe(*nobody);
  const std::string copy = std::filesystem::path(program).parent_path();
  if (program.empty()) {
    GTEST_SKIP() << "nobody cannot run a copy of the probe in a folder of /tmp";
  }
  char device[256] = {};
  ASSERT_GT(readlink((Folder() + "/COM8").c_str(), device, sizeof device - 1), 0);
  // The runtime folder may be open to all (as /tmp is): only what the server made is private.
  chmod(runtime_.c_str(), 0755);
  struct stat info {};
  ASSERT_EQ(stat(device, &info), 0);
  EXPECT_EQ(info.st_mode & 077, 0u);
  std::vector<std::string> environment = Environment("BRIX_SIM_ATTACH=" + name_);
  environment.push_back("LD_LIBRARY_PATH=" + copy);
  Probe intruder({"intrude", Folder(), device}, environment, {nobody->pw_uid, program, ""});
  const std::string report = intruder.Line();
  std::filesystem::remove_all(copy);
  SCOPED_TRACE(report);
  EXPECT_EQ(reportfields_Value(report, "attach_error"), "yes");
  EXPECT_EQ(reportfields_Value(report, "state"), "0");
  EXPECT_EQ(reportfields_Value(report, "line"), "0");
  EXPECT_EQ(reportfields_Value(report, "pty"), "0");
  EXPECT_EQ(reportfields_Value(report, "socket"), "0");
}

// A runtime folder that others may change is no place for a served controller unless it is
// sticky (as /tmp is), nor one of another user's: a server refuses it and makes nothing there, and
// an attach through a folder opened to others meanwhile is refused with the reason.
TEST_F(ServedTest, ARuntimeFolderOthersCanChangeIsRefusedUnlessSticky) {
  const passwd* nobody = getpwnam("nobody");
  const struct {
    mode_t mode;
    bool nobodys;
    const char* refusal;  // "": served
  } kCases[] = {
      {0777, false, "can be changed by other users and is not sticky"},
      {0770, false, "can be changed by other users and is not sticky"},
      {01777, false, ""},
      {0755, true, "belongs to another user"},
  };
  int number = 0;
  for (const auto& next : kCases) {
    const std::string base = runtime_ + "/base" + std::to_string(++number);
    SCOPED_TRACE(base);
    ASSERT_EQ(mkdir(base.c_str(), 0700), 0);
    ASSERT_EQ(chmod(base.c_str(), next.mode), 0);
    if (next.nobodys && (nobody == nullptr || chown(base.c_str(), nobody->pw_uid, 0) != 0)) {
      continue;  // only root gives a folder away
    }
    const std::string name = name_ + "-" + std::to_string(number);
    Probe server({"serve"}, {"XDG_RUNTIME_DIR=" + base, "BRIX_SIM_SERVE=" + name, "BRIX_SIM="});
    const std::string report = server.Line();
    SCOPED_TRACE(report);
    const bool served = next.refusal[0] == '\0';
    if (served) {
      EXPECT_EQ(reportfields_Value(report, "serving"), name);
    } else {
      EXPECT_NE(report.find(base + " " + next.refusal), std::string::npos);
      EXPECT_NE(access((base + "/brixsim").c_str(), F_OK), 0);
    }
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), served ? 0 : 1);
  }
  ASSERT_EQ(chmod(runtime_.c_str(), 0777), 0);
  const std::string refused = Attached({"calls"})->Line();
  chmod(runtime_.c_str(), 0700);
  EXPECT_NE(refused.find(runtime_ + " can be changed by other users"), std::string::npos)
      << refused;
}

// A process that attached reaches the served lines through the folder it checked: a folder put
// in its place later, with a COM8 of someone else's, gets nothing from it.
TEST_F(ServedTest, AFolderPutInPlaceOfTheServedOneReachesNoAttachedProcess) {
  auto program = Attached({"line-after-swap"});
  ASSERT_EQ(reportfields_Value(program->Line(), "ready"), "1");
  const int fake = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fake, 0);
  ASSERT_EQ(grantpt(fake), 0);
  ASSERT_EQ(unlockpt(fake), 0);
  const std::string fakeLine = ptsname(fake);
  const int fakeEnd = open(fakeLine.c_str(), O_RDWR | O_NOCTTY);  // keeps the master readable
  const std::string moved = Folder() + ".moved";
  ASSERT_EQ(rename(Folder().c_str(), moved.c_str()), 0);
  ASSERT_EQ(mkdir(Folder().c_str(), 0700), 0);
  ASSERT_EQ(symlink(fakeLine.c_str(), (Folder() + "/COM8").c_str()), 0);
  program->Say("go\n");
  const std::string report = program->Line();
  EXPECT_EQ(reportfields_Value(report, "answered"), "1") << report;
  char byte = 0;
  EXPECT_EQ(read(fake, &byte, 1), -1) << "the folder put in place got a byte";
  close(fakeEnd);
  close(fake);
}

// The process beyond the limit is refused with the reason, and its calls fail as those of a
// process whose description was refused do.
TEST_F(ServedTest, TheProcessBeyondTheLimitIsRefusedWithTheReason) {
  constexpr int kMaxAttached = 64;
  std::vector<std::unique_ptr<Probe>> attached;
  for (int i = 0; i < kMaxAttached; ++i) attached.push_back(Attached({"sram-after"}));
  for (const std::unique_ptr<Probe>& probe : attached) {
    ASSERT_EQ(reportfields_Value(probe->Line(), "ready"), "1");
  }
  auto refused = Attached({"calls"});
  const std::string error = refused->Line();
  EXPECT_NE(error.find("refuses this process: 64 processes are attached already"),
            std::string::npos)
      << error;
  Probe described({"calls"}, {"XDG_RUNTIME_DIR=" + runtime_, "BRIX_SIM=" + runtime_ + "/none"});
  EXPECT_NE(described.Line(), "");
  EXPECT_EQ(refused->Line(), described.Line());
}

// A request the server leaves unanswered past its time fails, and every later one fails at once
// with the reason: the late reply is never taken for the next request's.
TEST_F(ServedTest, ALateReplyIsNeverTakenForTheNextRequests) {
  auto program = Attached({"reset-each-line", "[sram]\npresent = true\n"});
  program->Say("\n");
  ASSERT_EQ(program->Line(), "reset=1 error=");
  server_->Signal(SIGSTOP);
  program->Say("\n");
  const std::string unanswered = program->Line();  // once the process gives up waiting
  server_->Signal(SIGCONT);
  EXPECT_EQ(reportfields_Value(unanswered, "reset"), "0") << unanswered;
  program->Say("\n");
  const std::string next = program->Line();
  EXPECT_EQ(reportfields_Value(next, "reset"), "0") << next;
  EXPECT_NE(next.find("left a request unanswered"), std::string::npos) << next;
}

// Connections that fill the server's table without a word keep a new process waiting in turn,
// not refused: it attaches once the silent ones are let go.
TEST_F(ServedTest, AProcessBehindAFullTableOfSilentConnectionsAttachesInTurn) {
  constexpr int kMostConnections = 64 + 16;  // attached and waiting for their hello
  std::vector<int> silent;
  for (int i = 0; i < kMostConnections; ++i) {
    silent.push_back(Connect());
    ASSERT_GE(silent.back(), 0);
  }
  EXPECT_EQ(Attached({"calls"})->Line(), "error=");
  for (const int connection : silent) close(connection);
}

// A connection that sends part of a message and waits, and one that sends nothing, hold up
// nothing: processes attach and are answered, the memories reach their file without anyone
// asking, and SIGTERM ends the server with them saved.
TEST_F(ServedTest, ClientsThatSayNothingOrHalfAMessageHoldUpNothing) {
  const int silent = Connect();
  const int halfway = Connect();
  ASSERT_GE(silent, 0);
  ASSERT_GE(halfway, 0);
  ASSERT_EQ(write(halfway, "\x01\0\0\0", 4), 4);  // half a message's head
  const std::string program = runtime_ + "/program";
  ASSERT_EQ(mkdir(program.c_str(), 0700), 0);
  std::ofstream(program + "/controller.toml") << "[eeprom]\nfile = \"eeprom.bin\"\n";
  const std::string reset = Attached({"reset-relative", program, "controller.toml"})->Line();
  EXPECT_EQ(reportfields_Value(reset, "saved"), "1") << reset;
  auto writer = Attached({"eeprom-check-again"});
  EXPECT_EQ(reportfields_Value(writer->Line(), "eeprom"), "1");
  const std::string image = program + "/eeprom.bin";
  EXPECT_TRUE(ImageHolds(image, 0xA5, 20000)) << "no save without a request";
  writer->Say("go\n");
  EXPECT_EQ(reportfields_Value(writer->Line(), "eeprom"), "1");
  server_->Signal(SIGTERM);
  EXPECT_EQ(server_->WaitFor(20000), 0) << "SIGTERM did not end the server";
  server_.reset();
  EXPECT_TRUE(ImageHolds(image, 0x5A, 0));
  close(silent);
  close(halfway);
}

// A last save that fails is told: the server ends with a failure, its changes lost.
TEST_F(ServedTest, ALastSaveThatFailsEndsTheServerWithAFailure) {
  const std::string program = runtime_ + "/program";
  ASSERT_EQ(mkdir(program.c_str(), 0700), 0);
  std::ofstream(program + "/controller.toml") << "[eeprom]\nfile = \"eeprom.bin\"\n";
  const std::string reset = Attached({"reset-relative", program, "controller.toml"})->Line();
  ASSERT_EQ(reportfields_Value(reset, "saved"), "1") << reset;
  std::system(("rm -rf " + program).c_str());  // the image's folder is gone: every save fails
  auto writer = Attached({"eeprom-check-again"});
  EXPECT_EQ(reportfields_Value(writer->Line(), "eeprom"), "1");
  server_->Signal(SIGTERM);
  EXPECT_EQ(server_->WaitFor(20000), 1) << "a server that lost changes ended with success";
  server_.reset();
}

}  // namespace
