// The named system-wide lock between processes under Windows: it orders the read-modify-writes
// of several processes, a process that ends while it holds it abandons it to the next taker, and
// it is one mutex for every session. The other processes are this program again, running the
// role that BRIX_TEST_LOCK_ROLE names.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/system_lock.h"

namespace {

constexpr const char* kRoleVariable = "BRIX_TEST_LOCK_ROLE";
constexpr int kRounds = 200;

std::string lockName() {
  return "BrixSDK_CE-test." + std::to_string(GetCurrentProcessId());
}

// Adds one to the number in the file, read and written back in two steps with a pause between.
bool addOne(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "r+b");
  if (file == nullptr) return false;
  long count = 0;
  const bool read = std::fread(&count, sizeof count, 1, file) == 1;
  Sleep(0);
  ++count;
  std::fseek(file, 0, SEEK_SET);
  const bool written = std::fwrite(&count, sizeof count, 1, file) == 1;
  std::fclose(file);
  return read && written;
}

bool countUnderLock(const std::string& name, const std::string& path) {
  SystemLock lock(name.c_str());
  for (int round = 0; round < kRounds; ++round) {
    if (!lock.Enter()) return false;
    const bool added = addOne(path);
    lock.Leave();
    if (!added) return false;
  }
  return true;
}

// Runs this program's role "ROLE NAME [FILE]" in another process.
HANDLE startRole(const std::string& role) {
  char program[MAX_PATH];
  GetModuleFileNameA(nullptr, program, MAX_PATH);
  std::string command = std::string("\"") + program + "\" --gtest_filter=SystemLockRole.Run";
  SetEnvironmentVariableA(kRoleVariable, role.c_str());
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const bool started = CreateProcessA(program, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                      nullptr, &startup, &process) != 0;
  SetEnvironmentVariableA(kRoleVariable, nullptr);
  if (!started) return nullptr;
  CloseHandle(process.hThread);
  return process.hProcess;
}

DWORD waitFor(HANDLE process) {
  WaitForSingleObject(process, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return code;
}

}  // namespace

// The role of another process; nothing when this program runs as the test.
TEST(SystemLockRole, Run) {
  const char* role = std::getenv(kRoleVariable);
  if (role == nullptr) GTEST_SKIP() << "run by the tests below";
  char kind[16] = {}, name[64] = {}, path[MAX_PATH] = {};
  std::sscanf(role, "%15s %63s %259[^\n]", kind, name, path);
  if (std::string(kind) == "hold") {
    SystemLock lock(name);
    // Ends holding it: the system abandons the mutex.
    ExitProcess(lock.Enter() ? 0 : 1);
  }
  ExitProcess(countUnderLock(name, path) ? 0 : 1);
}

TEST(SystemLockWin32, OrdersTheSequencesOfEveryProcess) {
  constexpr int kProcesses = 3;
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  const std::string path = std::string(folder) + "system-lock-count-" + lockName();
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  const long zero = 0;
  std::fwrite(&zero, sizeof zero, 1, file);
  std::fclose(file);
  std::vector<HANDLE> processes;
  for (int i = 0; i < kProcesses; ++i) {
    processes.push_back(startRole("count " + lockName() + " " + path));
    ASSERT_NE(processes.back(), nullptr);
  }
  EXPECT_TRUE(countUnderLock(lockName(), path));
  for (HANDLE process : processes) EXPECT_EQ(waitFor(process), 0u);
  file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  long count = 0;
  EXPECT_EQ(std::fread(&count, sizeof count, 1, file), 1u);
  std::fclose(file);
  std::remove(path.c_str());
  EXPECT_EQ(count, (kProcesses + 1) * kRounds);
}

TEST(SystemLockWin32, AProcessThatEndsHoldingItAbandonsItToTheNext) {
  // Opened here first: the mutex outlives the holder, which abandons it.
  const std::string name = lockName();
  SystemLock lock(name.c_str());
  ASSERT_TRUE(lock.Enter());
  lock.Leave();
  HANDLE holder = startRole("hold " + name);
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(waitFor(holder), 0u);
  EXPECT_TRUE(lock.Enter());
  lock.Leave();
}

TEST(SystemLockWin32, IsOneMutexForEverySession) {
  const std::string name = lockName();
  SystemLock lock(name.c_str());
  ASSERT_TRUE(lock.Enter());
  const std::wstring global = L"Global\\" + std::wstring(name.begin(), name.end());
  const HANDLE shared = OpenMutexW(SYNCHRONIZE, FALSE, global.c_str());
  EXPECT_NE(shared, nullptr) << "the lock is not in the Global namespace";
  if (shared != nullptr) CloseHandle(shared);
  lock.Leave();
}
