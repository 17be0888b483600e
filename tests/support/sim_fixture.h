// A test fixture on a freshly built virtual controller: SetUp rebuilds it (from the built-in
// default or a description of the test) and clears the thread's last error.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BrixSim.h"

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Rebuilds the controller from description text; fails the test on an error.
  void Describe(const std::string& toml);
  // Names each line of the controller in the environment (BRIX_COM<n>), as brix sim run names
  // the lines a program starts with: the controller library, which the virtual controller gives
  // no COM names, opens them there (a development library's own names come first). SetUp and
  // Describe call it; a test that makes lines of its own calls it after.
  static void NameLines();
  // Starts recording port accesses; Accesses() returns what was recorded since.
  void StartLog();
  std::vector<BrixSimAccess> Accesses();
  // A folder of the test tree's own for this test: prefix followed by the test's name.
  static std::string TestFolder(const std::string& prefix);
};

// Only the writes of a log, as (port, value) pairs, for comparing against expected sequences.
std::vector<std::pair<uint16_t, uint8_t>> writesOf(const std::vector<BrixSimAccess>& log);
