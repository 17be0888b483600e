// A fresh virtual controller with a scripted serial line, and helpers to script the far end and
// to see what arrived there.
#pragma once

#include <string>
#include <vector>

#include "BrixSDK_CE.h"
#include "BrixSim.h"
#include "support/sim_fixture.h"

struct Answer {
  std::string request;
  std::string reply;
  uint32_t delayMs = 0;
  uint32_t gapMs = 0;
  uint32_t repeat = 1;
  bool hangUp = false;
  bool once = false;
};

// The reply room that the exported receive functions assume.
constexpr size_t kReplySize = 1024;

class SerialLineTest : public SimTest {
 protected:
  static constexpr int kCom = 7;
  static constexpr const char* kConfig = "COM7,115200,N,8,1";

  void SetUp() override;
  void TearDown() override;

  // Creates one more line (kCom exists already).
  void AddLine(int number);
  // Opens a port and closes it at the end of the test.
  KOR_HANDLE Open(const char* config = kConfig);
  // Scripts the peer of line number.
  void Script(const Answer& answer, int number = kCom);
  // Waits until line number has received at least count bytes, then returns all it received.
  std::string Received(size_t count, int number = kCom);
  std::string ReceivedNow(int number = kCom);
  // The settings the library applied last, and how many records it applied.
  BrixSimLineSettings Applied(uint32_t* records = nullptr, int number = kCom);

  std::vector<KOR_HANDLE> opened_;
};

// Milliseconds of steady time since start.
double msSince(uint64_t startNs);
uint64_t steadyNs();
