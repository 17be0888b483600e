// Two processes attached to one served virtual controller run hardware sequences side by side:
// each memory block, EEPROM transfer, Super I/O session, read-modify-write of the interrupt
// registers and loan of the board watchdog register reaches the hardware whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "probe_process.h"
#include "support/report_fields.h"

namespace {

constexpr const char* kWorkMs = "600";

// A served controller (the built-in default) under a name and in a runtime folder of the test's
// own.
class SharedHardwareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/shared-hardware-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    runtime_ = folder;
    name_ = "h" + std::to_string(getpid());
    server_ = std::make_unique<Probe>(std::vector<std::string>{"serve", runtime_},
                                      Settings("BRIX_SIM_SERVE=" + name_));
    ASSERT_EQ(reportfields_Value(server_->Line(), "serving"), name_);
  }
  void TearDown() override {
    server_->Signal(SIGTERM);
    server_->Wait();
    std::system(("rm -rf " + runtime_).c_str());
  }
  std::vector<std::string> Settings(const std::string& mode) const {
    return {"XDG_RUNTIME_DIR=" + runtime_, mode, "BRIX_SIM="};
  }
  std::unique_ptr<Probe> Attached(const std::vector<std::string>& args) const {
    return std::make_unique<Probe>(args, Settings("BRIX_SIM_ATTACH=" + name_),
                                   ProbeRun{0, HARDWARE_PROBE, ""});
  }

  std::string runtime_;
  std::string name_;
  std::unique_ptr<Probe> server_;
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
    for (Probe* program : {first.get(), second.get()}) {
      const std::string report = program->Line(60000);
      SCOPED_TRACE(report);
      EXPECT_GT(std::atol(reportfields_Value(report, "steps").c_str()), 0);
      EXPECT_EQ(reportfields_Value(report, "wrong"), "0");
    }
  }
}

}  // namespace
