/*
 * Resets the virtual controller before each test, failing the test if that does not succeed, and
 * turns its access log off afterwards. A rebuild can change which serial lines exist, so both
 * SetUp and Describe finish by renaming them in the environment. A test calls StartLog, drives the
 * library, then passes Accesses to writesOf.
 */
#include "support/sim_fixture.h"

#include <cstdlib>

#include "BrixSDK_CE.h"

void SimTest::SetUp() {
  ASSERT_EQ(brixsim_Reset(nullptr), 1) << brixsim_LastError();
  NameLines();
  kor_ClearLastError();
}

void SimTest::TearDown() {
  brixsim_LogEnable(0);
}

void SimTest::Describe(const std::string& toml) {
  ASSERT_EQ(brixsim_ResetFromText(toml.c_str()), 1) << brixsim_LastError();
  NameLines();
}

void SimTest::NameLines() {
#ifndef _WIN32  // the controller library runs these tests under brix sim run on Linux only
  constexpr int kMaxCom = 255;
  for (int number = 1; number <= kMaxCom; ++number) {
    const std::string variable = "BRIX_COM" + std::to_string(number);
    char path[256];
    if (brixsim_SerialPath(number, path, sizeof path) == 1) {
      setenv(variable.c_str(), path, 1);
    } else {
      // Clears a name left by an earlier controller, which would otherwise still point to that
      // controller's line.
      unsetenv(variable.c_str());
    }
  }
#endif
}

void SimTest::StartLog() {
  brixsim_LogEnable(1);
}

std::vector<BrixSimAccess> SimTest::Accesses() {
  std::vector<BrixSimAccess> log(brixsim_LogRead(nullptr, 0));
  // The first call sized the buffer; this one fills it and trims it to the count returned.
  log.resize(brixsim_LogRead(log.data(), log.size()));
  return log;
}

std::vector<std::pair<uint16_t, uint8_t>> writesOf(const std::vector<BrixSimAccess>& log) {
  std::vector<std::pair<uint16_t, uint8_t>> writes;
  for (const BrixSimAccess& access : log) {
    if (access.isWrite != 0) writes.emplace_back(access.port, access.value);
  }
  return writes;
}

std::string SimTest::TestFolder(const std::string& prefix) {
  return ::testing::TempDir() + prefix +
         ::testing::UnitTest::GetInstance()->current_test_info()->name();
}
