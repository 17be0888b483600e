// The panel of `brix sim serve --panel`: what it sends of the served controller is what brix
// --json prints of it, and flooded by connections that never send a request, as anyone on the
// machine can open them without the token, the token holder is still served, and the server still
// saves its memory images and takes attached processes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "run_brix.h"
#include "support/eventually.h"

namespace {

constexpr auto kPatience = std::chrono::seconds(20);
constexpr int kFlood = 1200;
// The server's descriptor limit: well below the flood, and room for what the controller needs.
constexpr rlim_t kServerFiles = 200;

// Connections that send nothing. Each is in the server's queue before the next opens, while
// the server takes them in: the server then has them all as soon as it can.
class IdleConnections {
 public:
  IdleConnections(int port, int count) {
    constexpr int kQueuedWithinMs = 100;
    bool pacing = true;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < count; ++i) {
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (fd < 0) break;
      fds_.push_back(fd);
      connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
      pollfd queued{fd, POLLOUT, 0};
      pacing = pacing && poll(&queued, 1, kQueuedWithinMs) == 1;
    }
  }
  ~IdleConnections() {
    for (const int fd : fds_) close(fd);
  }
  size_t size() const { return fds_.size(); }

 private:
  std::vector<int> fds_;
};

// Raises this process's own limit for the flood's sockets; the server gets a low one.
class DescriptorLimits {
 public:
  DescriptorLimits() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit raised = saved_;
    raised.rlim_cur = saved_.rlim_max;
    setrlimit(RLIMIT_NOFILE, &raised);
  }
  ~DescriptorLimits() { setrlimit(RLIMIT_NOFILE, &saved_); }
  bool roomFor(rlim_t count) const {
    rlimit now{};
    getrlimit(RLIMIT_NOFILE, &now);
    return now.rlim_cur == RLIM_INFINITY || now.rlim_cur > count;
  }
  // Starts process with the server's low limit, which the child inherits.
  std::unique_ptr<BrixProcess> startLimited(const BrixCall& call) const {
    rlimit now{};
    getrlimit(RLIMIT_NOFILE, &now);
    rlimit low = now;
    low.rlim_cur = kServerFiles;
    setrlimit(RLIMIT_NOFILE, &low);
    auto process = std::make_unique<BrixProcess>(call);
    setrlimit(RLIMIT_NOFILE, &now);
    return process;
  }

 private:
  rlimit saved_{};
};

class PanelServed : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(limits_.roomFor(kFlood + 64)) << "this process may not open the flood";
    name_ = "panel" + std::to_string(getpid());
    environment_ = {{"XDG_RUNTIME_DIR", runtime_.path()}};
    const std::string description = runBrix({{"sim", "default"}}).out;
    work_.write("rig.toml", description + "\n[sram]\nfile = \"sram.bin\"\n");
    BrixCall serve({"sim", "serve", "rig.toml", "--name", name_, "--panel"}, environment_);
    serve.directory = work_.path();
    server_ = limits_.startLimited(serve);
    ASSERT_TRUE(eventually([this] { return !url().empty() || server_->finished(); }, kPatience));
    ASSERT_FALSE(url().empty()) << server_->wait().err;
  }
  void TearDown() override {
    if (server_ && !server_->finished()) {
      server_->signal(SIGTERM);
      server_->wait();
    }
  }

  // The panel's URL, once the server has printed it.
  std::string url() const {
    const std::string printed = server_->outputSoFar();
    const size_t at = printed.find("panel: ");
    const size_t end = printed.find('\n', at);
    return at == std::string::npos || end == std::string::npos
               ? ""
               : printed.substr(at + 7, end - at - 7);
  }
  int port() const {
    const std::string address = url();
    return std::stoi(address.substr(address.rfind(':') + 1));
  }
  std::string token() const {
    const std::string address = url();
    return address.substr(address.find("token=") + 6);
  }
  httplib::Result getState() const {
    httplib::Client http("127.0.0.1", port());
    http.set_connection_timeout(5, 0);
    http.set_read_timeout(5, 0);
    return http.Get(("/api/state?token=" + token()).c_str());
  }
  int stateStatus() const {
    auto response = getState();
    return response ? response->status : -1;
  }
  // What brix --json prints of the served controller.
  nlohmann::json attachedJson(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--json", "--attach", name_});
    const BrixRun run = runBrix({args, environment_});
    EXPECT_EQ(run.status, 0) << run.err;
    return nlohmann::json::parse(run.out, nullptr, false);
  }

  DescriptorLimits limits_;
  TempDir runtime_;
  TempDir work_;
  std::string name_;
  BrixCall::Environment environment_;
  std::unique_ptr<BrixProcess> server_;
};

// One state, one document: a module of each kind with a fault, both watchdogs, the reboot record
// and the interrupts, as brix prints them and the panel's API sends them.
TEST_F(PanelServed, BrixAndThePanelSendTheSameDocumentsOfOneState) {
  for (const std::vector<std::string>& change :
       {std::vector<std::string>{"sim", "set", "fault", "4098", "bad_checksum", "-p", "COM8"},
        {"sim", "set", "cnt", "4100", "1", "7", "--overflow", "-p", "COM8"},
        {"sim", "set", "di", "3", "0x81"},
        {"sim", "set", "irq", "4", "--type", "2"},
        {"wdt", "enable", "1", "30"}}) {
    ASSERT_FALSE(attachedJson(change).is_discarded());
  }
  nlohmann::json reboots = attachedJson({"sim", "get", "reboots"});
  reboots.erase("nowMs");  // the clock at the time of asking, which the panel does not send
  const nlohmann::json brix = {
      {"sx", attachedJson({"sim", "get", "module", "3"})},
      {"analog", attachedJson({"sim", "get", "module", "4098", "-p", "COM8"})},
      {"counter", attachedJson({"sim", "get", "module", "4100", "-p", "COM8"})},
      {"watchdogs", attachedJson({"sim", "get", "wdt"})},
      {"reboots", reboots},
      {"interrupt", attachedJson({"sim", "get", "irq"})["slots"][4]}};
  auto response = getState();
  ASSERT_TRUE(response && response->status == 200);
  const nlohmann::json state = nlohmann::json::parse(response->body);
  nlohmann::json com8;
  for (const nlohmann::json& line : state["lines"]) {
    if (line["com"] == 8) com8 = line["modules"];
  }
  ASSERT_EQ(com8.size(), 4u);
  // The Super I/O watchdog counts down in real time between the two reads.
  nlohmann::json watchdogs = state["watchdogs"];
  watchdogs["superio"]["remainingMs"] = brix["watchdogs"]["superio"]["remainingMs"];
  const nlohmann::json panel = {{"sx", state["slots"][3]["module"]},
                                {"analog", com8[1]},
                                {"counter", com8[3]},
                                {"watchdogs", watchdogs},
                                {"reboots", state["reboots"]},
                                {"interrupt", state["slots"][4]["interrupt"]}};
  EXPECT_EQ(brix, panel);
  EXPECT_EQ(panel["analog"]["fault"], "bad_checksum");
  EXPECT_EQ(panel["counter"]["counters"][1], (nlohmann::json{{"value", 7}, {"overflow", true}}));
  EXPECT_EQ(panel["interrupt"]["pending"][2], true);
}

TEST_F(PanelServed, AFloodOfIdleConnectionsLeavesTheTokenHolderAndTheSavesTheirFiles) {
  IdleConnections flood(port(), kFlood);
  ASSERT_EQ(flood.size(), static_cast<size_t>(kFlood));
  const BrixRun write =
      runBrix({{"--attach", name_, "mem", "write", "sram", "0x10", "-x", "11 22"}, environment_});
  EXPECT_EQ(write.status, 0) << write.err;
  EXPECT_TRUE(eventually(
      [this] {
        const std::string image = readFile(work_.file("sram.bin"));
        return image.size() > 0x11 && image.compare(0x10, 2, "\x11\x22") == 0;
      },
      kPatience))
      << "the image was not saved";
  EXPECT_EQ(stateStatus(), 200) << "the token holder is served beside the flood";
  server_->signal(SIGTERM);
  const BrixRun ended = server_->wait();
  EXPECT_EQ(ended.status, 0);
  EXPECT_EQ(ended.err.find("Too many open files"), std::string::npos) << ended.err;
}

}  // namespace
