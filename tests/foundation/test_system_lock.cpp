// The named system-wide lock of the controller's hardware sequences, between processes: it
// orders the read-modify-writes of several processes (forked children included, which inherit
// their parent's open lock), a holder killed while it holds it gives it up, a lock file that is
// not root's alone is never taken, and another user neither shuts root out nor is left out.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/system_lock.h"

namespace {

constexpr const char* kLockFolder = "/run/BrixSDK_CE";
// Where anyone may make files, and where the locks were once kept.
constexpr const char* kOpenFolder = "/run/lock";

class SystemLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "only root makes the lock files";
    name_ = "BrixSDK_CE-test." + std::to_string(getpid());
    path_ = std::string(kLockFolder) + "/" + name_ + ".lock";
    openPath_ = std::string(kOpenFolder) + "/" + name_ + ".lock";
  }
  void TearDown() override {
    unlink(path_.c_str());
    unlink(openPath_.c_str());
  }

  std::string name_;
  std::string path_;
  std::string openPath_;
};

// Starts work in a child that has become the user nobody, which exits with 0 when work is true.
pid_t startAsNobody(const std::function<bool()>& work) {
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) return -1;
  const pid_t child = fork();
  if (child == 0) {
    const bool dropped =
        setgroups(0, nullptr) == 0 && setgid(nobody->pw_gid) == 0 && setuid(nobody->pw_uid) == 0;
    _exit(dropped && work() ? 0 : 1);
  }
  return child;
}

bool exitedWell(pid_t child) {
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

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

TEST_F(SystemLockTest, ALockFileThatIsNotRootsAloneIsNeverTaken) {
  struct Case {
    const char* what;
    bool (*plant)(const std::string& path);
  } cases[] = {
      {"a link", [](const std::string& path) { return symlink("/tmp", path.c_str()) == 0; }},
      {"a file of another user",
       [](const std::string& path) {
         const passwd* nobody = getpwnam("nobody");
         if (nobody == nullptr) return false;
         const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
         const bool given = fd >= 0 && fchown(fd, nobody->pw_uid, nobody->pw_gid) == 0;
         if (fd >= 0) close(fd);
         return given;
       }},
      {"a file others may write",
       [](const std::string& path) {
         const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
         const bool given = fd >= 0 && fchmod(fd, 0666) == 0;
         if (fd >= 0) close(fd);
         return given;
       }},
  };
  {
    // Makes the folder.
    SystemLock first(name_.c_str());
    ASSERT_TRUE(first.Enter());
    first.Leave();
  }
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

TEST_F(SystemLockTest, AnotherUsersFileWhereAnyoneMayWriteDoesNotShutRootOut) {
  const std::string inOpenFolder = openPath_;
  const std::string inLockFolder = path_;
  // Another user makes the file wherever it can, before any root program.
  EXPECT_TRUE(exitedWell(startAsNobody([&] {
    const int planted = open(inOpenFolder.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    const int refused = open(inLockFolder.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    return (planted >= 0 || access(kOpenFolder, W_OK) != 0) && refused < 0;
  })));
  SystemLock lock(name_.c_str());
  EXPECT_TRUE(lock.Enter());
  lock.Leave();
}

// Another user can neither take root's lock nor hold it to keep root's programs waiting.
TEST_F(SystemLockTest, AnotherUserCannotHoldRootsLock) {
  {
    SystemLock first(name_.c_str());  // root makes the file
    ASSERT_TRUE(first.Enter());
    first.Leave();
  }
  const pid_t other = startAsNobody([&] {
    SystemLock lock(name_.c_str());
    return !lock.Enter() && open(path_.c_str(), O_RDONLY | O_CLOEXEC) < 0;
  });
  EXPECT_TRUE(exitedWell(other));
  SystemLock lock(name_.c_str());
  EXPECT_TRUE(lock.Enter());
  lock.Leave();
}

}  // namespace
