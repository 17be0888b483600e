// The named system-wide lock of the controller's hardware sequences, between processes: it
// orders the read-modify-writes of several processes (forked children included, which inherit
// their parent's open lock), a holder killed while it holds it gives it up, and a lock file that
// a link or another user put in its place is never taken.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/system_lock.h"

namespace {

constexpr const char* kLockFolder = "/run/lock";

class SystemLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    struct stat folder {};
    if (stat(kLockFolder, &folder) != 0) GTEST_SKIP() << kLockFolder << " does not exist here";
    name_ = "BrixSDK_CE-test." + std::to_string(getpid());
    path_ = std::string(kLockFolder) + "/" + name_ + ".lock";
  }
  void TearDown() override { unlink(path_.c_str()); }

  std::string name_;
  std::string path_;
};

// Adds one to the number in fd, read and written back in two steps with a pause between.
void addOne(int fd) {
  long count = 0;
  (void)!pread(fd, &count, sizeof count, 0);
  usleep(20);
  ++count;
  (void)!pwrite(fd, &count, sizeof count, 0);
}

TEST_F(SystemLockTest, OrdersTheSequencesOfEveryProcess) {
  constexpr int kChildren = 3;
  constexpr int kRounds = 300;
  char counterPath[] = "/tmp/system-lock-count-XXXXXX";
  const int counter = mkstemp(counterPath);
  ASSERT_GE(counter, 0);
  unlink(counterPath);
  SystemLock lock(name_.c_str());
  // Open in the parent before the fork: every child inherits it.
  ASSERT_TRUE(lock.Enter());
  lock.Leave();
  auto work = [&] {
    for (int round = 0; round < kRounds; ++round) {
      if (!lock.Enter()) return false;
      addOne(counter);
      lock.Leave();
    }
    return true;
  };
  std::vector<pid_t> children;
  for (int child = 0; child < kChildren; ++child) {
    const pid_t pid = fork();
    if (pid == 0) _exit(work() ? 0 : 1);
    children.push_back(pid);
  }
  EXPECT_TRUE(work());
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  long count = 0;
  ASSERT_EQ(pread(counter, &count, sizeof count, 0), static_cast<ssize_t>(sizeof count));
  EXPECT_EQ(count, (kChildren + 1) * kRounds);
  close(counter);
}

TEST_F(SystemLockTest, AHolderKilledWhileHoldingItGivesItUp) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    SystemLock held(name_.c_str());
    if (held.Enter()) (void)!write(ready[1], "1", 1);
    pause();
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  SystemLock lock(name_.c_str());
  EXPECT_TRUE(lock.Enter());
  lock.Leave();
  close(ready[0]);
  close(ready[1]);
}

TEST_F(SystemLockTest, ALockFileThatIsNotThisUsersOwnIsNeverTaken) {
  struct Case {
    const char* what;
    bool (*plant)(const std::string& path);
  } cases[] = {
      {"a link", [](const std::string& path) { return symlink("/tmp", path.c_str()) == 0; }},
      {"a file of another user",
       [](const std::string& path) {
         const passwd* nobody = getpwnam("nobody");
         if (geteuid() != 0 || nobody == nullptr) return false;
         const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
         const bool given = fd >= 0 && fchown(fd, nobody->pw_uid, nobody->pw_gid) == 0;
         if (fd >= 0) close(fd);
         return given;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(path_.c_str());
    if (!c.plant(path_)) {
      std::printf("skipped: %s cannot be made here\n", c.what);
      continue;
    }
    SystemLock lock(name_.c_str());
    EXPECT_FALSE(lock.Enter());
    lock.Leave();
  }
}

}  // namespace
