// The served virtual controller end to end, as a user runs it: brix sim serve in the background,
// brix and programs attached from other processes (by --attach and by BRIX_SIM_ATTACH), what one
// process does seen by the next, a line reached through its stable path as a terminal program
// opens it, a second server of the name refused, and SIGTERM ending it all. Each test serves
// under a name of its own in a runtime directory of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "run_brix.h"

namespace {

constexpr auto kPatience = std::chrono::seconds(10);

// Polls ready until it holds or the patience ends; true when it held.
template <typename Ready>
bool waitUntil(Ready ready) {
  constexpr auto kPoll = std::chrono::milliseconds(20);
  const auto until = std::chrono::steady_clock::now() + kPatience;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(kPoll);
  }
  return true;
}

bool isLink(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

class Served : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = "rig" + std::to_string(getpid());
    environment_ = {{"XDG_RUNTIME_DIR", runtime_.path()}};
    Serve(runBrix({{"sim", "default"}}).out);
  }

  // Serves description (as rig.toml in the work folder) under the test's name.
  void Serve(const std::string& description) {
    work_.write("rig.toml", description);
    BrixCall serve({"sim", "serve", "rig.toml", "--name", name_}, environment_);
    serve.directory = work_.path();
    server_ = std::make_unique<BrixProcess>(serve);
    ASSERT_TRUE(waitUntil([this] { return serving() || server_->finished(); }));
    ASSERT_TRUE(serving()) << server_->wait().err;
  }

  void TearDown() override {
    if (server_ && !server_->finished()) {
      server_->signal(SIGTERM);
      server_->wait();
    }
  }

  bool serving() const {
    return server_->outputSoFar().find("serving " + name_ + "\n") != std::string::npos;
  }

  std::string linkPath(int com) const {
    return runtime_.path() + "/brixsim/" + name_ + "/COM" + std::to_string(com);
  }

  BrixRun brix(const std::vector<std::string>& args, BrixCall::Environment extra = {}) const {
    BrixCall::Environment environment = environment_;
    environment.insert(environment.end(), extra.begin(), extra.end());
    return runBrix({args, environment});
  }

  std::vector<std::string> attach(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--attach", name_});
    return args;
  }

  BrixRun attached(const std::vector<std::string>& args) const { return brix(attach(args)); }

  nlohmann::json attachedJson(std::vector<std::string> args) const {
    args.insert(args.begin(), "--json");
    const BrixRun run = attached(args);
    EXPECT_EQ(run.status, 0) << run.err << run.out;
    return nlohmann::json::parse(run.out, nullptr, false);
  }

  TempDir runtime_;
  TempDir work_;
  std::string name_;
  BrixCall::Environment environment_;
  std::unique_ptr<BrixProcess> server_;
};

TEST_F(Served, EveryLineHasAStablePathThatStatusAndUartListShow) {
  const std::string printed = server_->outputSoFar();
  for (int com : {8, 9}) {
    EXPECT_NE(printed.find("COM" + std::to_string(com) + " " + linkPath(com) + "\n"),
              std::string::npos)
        << printed;
    EXPECT_TRUE(isLink(linkPath(com))) << linkPath(com);
  }
  EXPECT_NE(attached({"uart", "list"}).out.find("COM8:\t" + linkPath(8) + "\t(served line)"),
            std::string::npos);

  const nlohmann::json status = attachedJson({"sim", "status"});
  EXPECT_EQ(status["name"], name_);
  EXPECT_EQ(status["description"], work_.file("rig.toml"));
  EXPECT_EQ(status["running"], true);
  EXPECT_FALSE(status["processes"].empty()) << status;
  bool listed = false;
  for (const nlohmann::json& line : status["lines"]) listed |= line["path"] == linkPath(8);
  EXPECT_TRUE(listed) << status;
  const BrixRun text = attached({"sim", "status"});
  EXPECT_NE(text.out.find("description  " + work_.file("rig.toml")), std::string::npos) << text.out;
}

// A command refused for one of its arguments writes nothing, not even what its other arguments
// asked for.
TEST_F(Served, AnOutputCommandRefusedForItsBitWritesNothing) {
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"do", "1", "0x3", "-c", "8", "--bit", "9"},
        std::vector<std::string>{"io", "do", "1", "0x5", "-c", "8", "--bit", "12"}}) {
    EXPECT_EQ(attached(command).status, 2) << command[0];
    EXPECT_EQ(attachedJson({"sim", "get", "do", "1"})["outputs"], 0) << command[0];
  }
}

// What one process writes, the next one reads: outputs, inputs fed by sim set, memories.
TEST_F(Served, WhatOneProcessChangesTheNextOneSees) {
  ASSERT_EQ(attached({"do", "0", "0xA5", "-c", "8"}).status, 0);
  EXPECT_NE(attached({"do", "0"}).out.find("outputs 0xA5"), std::string::npos);
  // Both output commands show what the module latches, cut to the channels asked for, though
  // this process's library wrote nothing.
  EXPECT_EQ(attachedJson({"do", "0", "-c", "4"})["outputs"], 0x5);
  EXPECT_EQ(attachedJson({"io", "do", "0"})["outputs"], 0xA5);
  EXPECT_EQ(attachedJson({"io", "do", "0", "-c", "4"})["outputs"], 0x5);
  const BrixRun byVariable =
      brix({"--json", "sim", "get", "do", "0"}, {{"BRIX_SIM_ATTACH", name_}});
  EXPECT_EQ(nlohmann::json::parse(byVariable.out, nullptr, false)["outputs"], 0xA5)
      << byVariable.err << byVariable.out;

  ASSERT_EQ(attached({"sim", "set", "di", "0", "0x3C"}).status, 0);
  EXPECT_NE(attached({"di", "0"}).out.find("inputs 0x3C"), std::string::npos);
  // The SX module answers on the served line, to the library of another process.
  ASSERT_EQ(attached({"sim", "set", "di", "3", "0x1234"}).status, 0);
  EXPECT_EQ(attachedJson({"io", "di", "3", "-c", "16"})["inputs"], 0x1234);

  // A memory without a file lasts as long as it is served: no --volatile needed.
  const BrixRun written = attached({"mem", "write", "sram", "0x100", "-x", "CA FE"});
  EXPECT_EQ(written.status, 0) << written.err;
  EXPECT_EQ(attachedJson({"mem", "read", "sram", "0x100", "2"})["data"], "CAFE");
  EXPECT_EQ(attachedJson({"sim", "get", "mem", "sram", "0x100", "2"})["data"], "CAFE");
}

TEST_F(Served, AnInterruptRaisedInOneProcessWakesAWaiterInAnother) {
  BrixProcess waiter({attach({"irq", "wait", "4", "-t", "20000"}), environment_});
  constexpr int kSlot = 4;
  ASSERT_TRUE(waitUntil([&] {
    const nlohmann::json backplane = attachedJson({"sim", "get", "backplane"});
    return backplane.contains("enable") && (backplane["enable"][0].get<int>() >> kSlot & 1) != 0;
  })) << "the waiter never enabled slot 4";
  ASSERT_EQ(attached({"irq", "raise", "4"}).status, 0);
  const BrixRun waited = waiter.wait();
  EXPECT_EQ(waited.status, 0) << waited.err;
  EXPECT_NE(waited.out.find("1 interrupt(s)"), std::string::npos) << waited.out;
}

// A terminal program opens the line's path and talks to the remote module at address 01.
TEST_F(Served, ATerminalProgramReachesAModuleThroughTheLinesPath) {
  const int fd = open(linkPath(8).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << linkPath(8);
  termios settings{};
  ASSERT_EQ(tcgetattr(fd, &settings), 0);
  cfmakeraw(&settings);
  cfsetspeed(&settings, B115200);
  ASSERT_EQ(tcsetattr(fd, TCSANOW, &settings), 0);
  const std::string command = "$01M\r";
  ASSERT_EQ(write(fd, command.data(), command.size()), static_cast<ssize_t>(command.size()));
  std::string reply;
  const auto until = std::chrono::steady_clock::now() + kPatience;
  while (reply.find('\r') == std::string::npos && std::chrono::steady_clock::now() < until) {
    pollfd ready{fd, POLLIN, 0};
    constexpr int kPollMs = 100;
    if (poll(&ready, 1, kPollMs) <= 0) continue;
    char bytes[64];
    const ssize_t got = read(fd, bytes, sizeof bytes);
    if (got <= 0) break;
    reply.append(bytes, static_cast<size_t>(got));
  }
  close(fd);
  EXPECT_EQ(reply.rfind("!01", 0), 0u) << "reply: " << reply;
}

// A served controller is a live rig: its clock follows the host's unless the description asks
// for the stepped clock, and the status says which one runs.
TEST_F(Served, AServedClockKeepsRealTimeUnlessTheDescriptionAsksForSteps) {
  EXPECT_EQ(attachedJson({"sim", "status"})["clock"], "real time");
  EXPECT_NE(attached({"sim", "status"}).out.find("clock        real time"), std::string::npos);
  ASSERT_EQ(attached({"wdt", "enable", "0", "1"}).status, 0);
  // Nobody refreshes it: the server's clock alone lets the watchdog expire.
  EXPECT_TRUE(waitUntil([this] { return attachedJson({"sim", "get", "reboots"})["count"] == 1; }));

  server_->signal(SIGTERM);
  server_->wait();
  Serve(runBrix({{"sim", "default"}}).out + "\n[clock]\nreal_time = false\n");
  EXPECT_EQ(attachedJson({"sim", "status"})["clock"], "stepped");
  ASSERT_EQ(attached({"wdt", "enable", "0", "1"}).status, 0);
  EXPECT_EQ(attachedJson({"sim", "get", "reboots"})["nowMs"], 0);
}

TEST_F(Served, ASecondServerOfTheNameIsRefused) {
  const BrixRun second = brix({"sim", "serve", "--name", name_});
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.err.find("a virtual controller named " + name_ + " is already running"),
            std::string::npos)
      << second.err;
  EXPECT_EQ(attached({"info"}).status, 0) << "the first server must go on";
}

// Two processes write one memory image: the server keeps both, and writes them at its stop.
TEST_F(Served, NoProcessLosesAnotherOnesMemoryWrites) {
  server_->signal(SIGTERM);
  server_->wait();
  Serve(runBrix({{"sim", "default"}}).out + "\n[sram]\nfile = \"sram.bin\"\n");
  EXPECT_EQ(attached({"mem", "write", "sram", "0x10", "-x", "11 22"}).status, 0);
  EXPECT_EQ(attached({"mem", "write", "sram", "0x40000", "-x", "33 44"}).status, 0);
  server_->signal(SIGTERM);
  EXPECT_EQ(server_->wait().status, 0);
  const std::string image = readFile(work_.file("sram.bin"));
  ASSERT_EQ(image.size(), 0x80000u);
  EXPECT_EQ(image.substr(0x10, 2), "\x11\x22");
  EXPECT_EQ(image.substr(0x40000, 2), "\x33\x44");
}

TEST_F(Served, SigtermEndsTheServerItsLinesAndItsName) {
  server_->signal(SIGTERM);
  const BrixRun ended = server_->wait();
  EXPECT_EQ(ended.status, 0) << ended.err;
  EXPECT_FALSE(isLink(linkPath(8)));
  const BrixRun late = attached({"do", "0"});
  EXPECT_EQ(late.status, 1);
  EXPECT_NE(late.err.find("no virtual controller named " + name_ + " is running"),
            std::string::npos)
      << late.err;
}

// Never a silent controller of the process's own in place of the one asked for.
TEST(ServedAttach, ANameNobodyServesFailsVisibly) {
  const TempDir runtime;
  const BrixCall::Environment environment = {{"XDG_RUNTIME_DIR", runtime.path()}};
  const std::string message = "no virtual controller named nobody is running";
  const BrixRun option = runBrix({{"--attach", "nobody", "do", "0"}, environment});
  EXPECT_EQ(option.status, 1);
  EXPECT_NE(option.err.find(message), std::string::npos) << option.err;
  const BrixRun json = runBrix({{"--json", "--attach=nobody", "info"}, environment});
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(nlohmann::json::parse(json.out, nullptr, false).value("error", ""), message);
  BrixCall::Environment byVariable = environment;
  byVariable.emplace_back("BRIX_SIM_ATTACH", "nobody");
  const BrixRun variable = runBrix({{"sim", "get", "do", "0"}, byVariable});
  EXPECT_EQ(variable.status, 1);
  EXPECT_NE(variable.err.find(message), std::string::npos) << variable.err;
}

}  // namespace
