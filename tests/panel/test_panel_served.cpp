// The panel of `brix sim serve --panel` flooded by connections that never send a request, as
// anyone on the machine can open them without the token: the token holder is still served, and
// the server still saves its memory images and takes attached processes.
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
  int stateStatus() const {
    httplib::Client http("127.0.0.1", port());
    http.set_connection_timeout(5, 0);
    http.set_read_timeout(5, 0);
    auto response = http.Get(("/api/state?token=" + token()).c_str());
    return response ? response->status : -1;
  }

  DescriptorLimits limits_;
  TempDir runtime_;
  TempDir work_;
  std::string name_;
  BrixCall::Environment environment_;
  std::unique_ptr<BrixProcess> server_;
};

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
