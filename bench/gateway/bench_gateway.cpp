// What brix-gateway's Modbus TCP costs, in one run:
// - read requests per second of one libmodbus client against the gateway and against a minimal
//   server made of libmodbus alone (modbus_receive/modbus_reply over one mapping of the same
//   size), same request, rounds taken in turn;
// - a control program's port access cost and interrupt latency with the gateway polling the
//   controller (every 10 ms, a Modbus client reading all the time) and with no gateway.
// The gateway runs in this process on the built-in virtual controller, so its poller meets the
// program on the same models, as it would on a controller. Prints figures; asserts nothing.
#include <fcntl.h>
#include <modbus/modbus.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BrixSDK_CE.h"
#include "BrixSim.h"
#include "callback_time.h"
#include "interrupt_waits.h"
#include "modbus_request.h"
#include "modbus_server.h"
#include "module_io.h"
#include "percentile.h"

namespace {

constexpr int kRounds = 5;
constexpr auto kRoundTime = std::chrono::seconds(1);
constexpr int kUnit = 108;        // the remote modules of COM8
constexpr int kFirstFloat = 232;  // remote module 2's analog input floats
constexpr int kRegisters = 16;    // its eight channels
constexpr int kBatches = 2000;
constexpr int kAccessesPerBatch = 2000;
constexpr int kInterrupts = 1000;
constexpr int kInputSlot = 0;
constexpr int kOutputSlot = 4;
constexpr int kInterruptSlot = 4;

// A port nobody listens on now (the kernel's pick, released again).
int freePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// The configuration of the built-in virtual controller, with the bench's port and poll interval.
std::string configText(int port, int pollMs) {
  std::ifstream file(BRIX_GATEWAY_CONFIG);
  std::ostringstream text;
  text << file.rdbuf();
  std::string config = text.str();
  const auto replace = [&config](const std::string& from, const std::string& to) {
    const size_t at = config.find(from);
    if (at == std::string::npos) {
      std::fprintf(stderr, "benchmark stopped: %s lacks \"%s\"\n", BRIX_GATEWAY_CONFIG,
                   from.c_str());
      std::exit(1);
    }
    config.replace(at, from.size(), to);
  };
  replace("poll_interval_ms = 100", "poll_interval_ms = " + std::to_string(pollMs));
  replace("port = 1502", "port = " + std::to_string(port));
  return config;
}

// The gateway's pieces, wired as brix-gateway wires them.
class Gateway {
 public:
  Gateway(int port, int pollMs)
      : config_(config_Parse(configText(port, pollMs), "bench")),
        map_(pointmap_Build(config_)),
        io_(config_, map_),
        table_(map_.points.size()),
        poller_(map_, io_, table_, std::chrono::milliseconds(pollMs)),
        writer_(map_, io_, &poller_),
        context_{config_, map_, table_, writer_} {
    poller_.PollOnce();
    poller_.Start();
    half_ = modbus_Start(context_);
  }
  ~Gateway() {
    half_->Stop();
    table_.Stop();
    poller_.Stop();
  }
  const PointMap& map() const { return map_; }

 private:
  GatewayConfig config_;
  PointMap map_;
  ModuleIo io_;
  PointTable table_;
  Poller poller_;
  PointWriter writer_;
  GatewayContext context_;
  std::unique_ptr<ProtocolHalf> half_;
};

// modbus_receive/modbus_reply over one mapping as large as the gateway's unit, for one client.
class MinimalServer {
 public:
  MinimalServer(int port, const ModbusIndex::Unit& unit) : port_(port) {
    const auto size = [&](ModbusTable table) {
      return static_cast<int>(unit.tables[static_cast<size_t>(table)].size());
    };
    mapping_ = modbus_mapping_new(size(ModbusTable::kCoils), size(ModbusTable::kDiscreteInputs),
                                  size(ModbusTable::kHoldingRegisters),
                                  size(ModbusTable::kInputRegisters));
    ctx_ = modbus_new_tcp("127.0.0.1", port_);
    listener_ = modbus_tcp_listen(ctx_, 1);
    thread_ = std::thread([this] { Serve(); });
  }
  ~MinimalServer() {
    thread_.join();
    close(listener_);
    modbus_free(ctx_);
    modbus_mapping_free(mapping_);
  }

 private:
  // Serves one client a round, until it closes, kRounds in all.
  void Serve() {
    uint8_t request[MODBUS_TCP_MAX_ADU_LENGTH];
    for (int round = 0; round < kRounds; ++round) {
      int listener = listener_;
      const int client = modbus_tcp_accept(ctx_, &listener);
      if (client < 0) return;
      for (;;) {
        const int length = modbus_receive(ctx_, request);
        if (length < 0) break;
        if (length > 0) modbus_reply(ctx_, request, length, mapping_);
      }
      close(client);
    }
  }

  int port_;
  modbus_t* ctx_;
  modbus_mapping_t* mapping_;
  int listener_;
  std::thread thread_;
};

// Read requests per second that one client gets answered within a round.
double requestsPerSecond(int port) {
  modbus_t* client = modbus_new_tcp("127.0.0.1", port);
  modbus_set_slave(client, kUnit);
  if (modbus_connect(client) != 0) {
    std::fprintf(stderr, "benchmark stopped: cannot connect to port %d\n", port);
    std::exit(1);
  }
  uint16_t registers[kRegisters];
  long answered = 0;
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + kRoundTime;
  while (std::chrono::steady_clock::now() < end) {
    if (modbus_read_input_registers(client, kFirstFloat, kRegisters, registers) != kRegisters) {
      std::fprintf(stderr, "benchmark stopped: a read failed: %s\n", modbus_strerror(errno));
      std::exit(1);
    }
    ++answered;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  modbus_close(client);
  modbus_free(client);
  return static_cast<double>(answered) / seconds;
}

double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return bench_Percentile(samples, 0.5);
}

void benchRequests() {
  const int gatewayPort = freePort();
  Gateway gateway(gatewayPort, 100);
  const ModbusIndex index(gateway.map());
  const int minimalPort = freePort();
  MinimalServer minimal(minimalPort, *index.Find(kUnit));
  std::vector<double> viaGateway;
  std::vector<double> viaMinimal;
  for (int round = 0; round < kRounds; ++round) {
    viaGateway.push_back(requestsPerSecond(gatewayPort));
    viaMinimal.push_back(requestsPerSecond(minimalPort));
  }
  const double ratio = median(viaGateway) / median(viaMinimal);
  std::printf("Modbus TCP reads of %d input registers, one client, %d rounds of %lld s each:\n",
              kRegisters, kRounds, static_cast<long long>(kRoundTime.count()));
  std::printf("  minimal libmodbus server  %10.0f requests/s (median)\n", median(viaMinimal));
  std::printf("  brix-gateway              %10.0f requests/s (median)  %.2fx (goal: 0.9x)\n",
              median(viaGateway), ratio);
}

// The control program's loops: port accesses on the parallel bus, and slot interrupts.
struct ProgramFigures {
  double accessNs;    // median ns per access
  double latencyP50;  // us from raising to the callback
  double latencyP99;
};

ProgramFigures measureProgram() {
  std::vector<double> access;
  for (int batch = 0; batch < kBatches; ++batch) {
    const int64_t start = monotonic_Ns();
    for (int i = 0; i < kAccessesPerBatch / 2; ++i) {
      _kor_slot_outp(kOutputSlot, 0, (batch + i) & 0xFF);
      (void)_kor_slot_inp(kInputSlot, 1);
    }
    access.push_back(static_cast<double>(monotonic_Ns() - start) / kAccessesPerBatch);
  }
  std::vector<double> latency;
  for (int i = 0; i < kInterrupts; ++i) {
    gCallbackAtNs.store(0);
    const int64_t raised = monotonic_Ns();
    brixsim_RaiseInterrupt(kInterruptSlot, 0);
    bench_SpinUntil([] { return gCallbackAtNs.load() != 0; }, "callback");
    latency.push_back(static_cast<double>(gCallbackAtNs.load() - raised) / 1000.0);
    bench_SpinUntil([] { return bench_SlotArmed(kInterruptSlot); }, "re-arm");
  }
  std::sort(latency.begin(), latency.end());
  return {median(access), bench_Percentile(latency, 0.5), bench_Percentile(latency, 0.99)};
}

// A SCADA client that reads the gateway all the time.
class BusyClient {
 public:
  explicit BusyClient(int port) : thread_([this, port] { Run(port); }) {}
  ~BusyClient() {
    stop_ = true;
    thread_.join();
  }

 private:
  void Run(int port) {
    modbus_t* client = modbus_new_tcp("127.0.0.1", port);
    modbus_set_slave(client, kUnit);
    if (modbus_connect(client) == 0) {
      uint16_t registers[kRegisters];
      while (!stop_) modbus_read_input_registers(client, kFirstFloat, kRegisters, registers);
    }
    modbus_close(client);
    modbus_free(client);
  }
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// brix-gateway as a process of its own beside this one, attached to the same served controller
// (this process's BRIX_SIM_ATTACH is inherited), ready once its port takes connections.
class GatewayProcess {
 public:
  GatewayProcess(const char* program, int port, int pollMs) {
    config_ = "/tmp/bench-gateway-" + std::to_string(getpid()) + ".toml";
    std::ofstream(config_) << configText(port, pollMs);
    const char* argv[] = {program, "--config", config_.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const int rc =
        posix_spawn(&pid_, program, &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0 || !awaitPort(port)) {
      std::fprintf(stderr, "benchmark stopped: %s did not start serving\n", program);
      std::exit(1);
    }
  }
  ~GatewayProcess() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    unlink(config_.c_str());
  }

 private:
  static bool awaitPort(int port) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      modbus_t* probe = modbus_new_tcp("127.0.0.1", port);
      const bool up = modbus_connect(probe) == 0;
      modbus_free(probe);
      if (up) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  std::string config_;
  pid_t pid_ = -1;
};

// gatewayProgram: brix-gateway to run as a process of its own, or nullptr for the gateway's
// pieces in this process.
void benchProgram(const char* gatewayProgram) {
  if (kor_RegisterSlotInterrupt(kInterruptSlot, benchcallback_Record) == 0) {
    std::fprintf(stderr, "benchmark stopped: cannot register the slot interrupt\n");
    std::exit(1);
  }
  kor_EnableSlotInterrupt(kInterruptSlot, 1);
  std::vector<ProgramFigures> none;
  std::vector<ProgramFigures> polling;
  for (int round = 0; round < kRounds; ++round) {
    none.push_back(measureProgram());
    const int port = freePort();
    std::unique_ptr<Gateway> inProcess;
    std::unique_ptr<GatewayProcess> beside;
    if (gatewayProgram != nullptr) {
      beside = std::make_unique<GatewayProcess>(gatewayProgram, port, 10);
    } else {
      inProcess = std::make_unique<Gateway>(port, 10);
    }
    BusyClient client(port);
    polling.push_back(measureProgram());
  }
  kor_UnregisterSlotInterrupt(kInterruptSlot);
  const auto show = [](const char* name, const std::vector<ProgramFigures>& rounds) {
    std::vector<double> access, p50, p99;
    for (const ProgramFigures& f : rounds) {
      access.push_back(f.accessNs);
      p50.push_back(f.latencyP50);
      p99.push_back(f.latencyP99);
    }
    std::printf("  %-34s %8.1f ns/access   interrupt latency p50 %7.1f us  p99 %7.1f us\n", name,
                median(access), median(p50), median(p99));
  };
  std::printf("The control program's costs (medians of %d rounds taken in turn):\n", kRounds);
  show("no gateway", none);
  show("gateway polling every 10 ms, busy", polling);
}

}  // namespace

// bench_gateway [BRIX_GATEWAY]: with the program (and BRIX_SIM_ATTACH, see run.sh) the gateway
// beside the control program is that program attached to the same served controller.
int main(int argc, char** argv) {
  const char* gatewayProgram = argc > 1 ? argv[1] : nullptr;
  benchRequests();
  std::printf("The gateway beside the program: %s\n",
              gatewayProgram != nullptr
                  ? "brix-gateway, a process of its own on the served controller"
                  : "its pieces in the program's process");
  benchProgram(gatewayProgram);
  return 0;
}
