// brix-gateway over MQTT in one run: the time from an input change on a served virtual controller
// to its delivery by a mosquitto broker to a subscriber (median and p99, at two poll intervals),
// and a fleet on one machine: N served controllers, each with its gateway, publishing to one
// broker (messages per second, delivery latency, CPU per gateway). The input changes and the
// measurement are made by this program again, started attached to each controller ("driver");
// it uses libmosquitto directly, not the gateway's code. Prints figures; asserts no timing.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BrixSim.h"
#include "child_process.h"
#include "loopback_port.h"
#include "monotonic.h"
#include "mqtt_probe.h"
#include "percentile.h"
#include "served_server.h"

namespace {

constexpr const char* kSelf = "/proc/self/exe";
constexpr int kPatienceMs = 10000;
// The built-in slot 0 reads 0x5A; the driver flips input 0 and, under load, all of slot 2.
constexpr uint32_t kSlot0Inputs = 0x5A;

// Parallel-bus modules only: the fleet measures MQTT, not the serial lines' exchanges.
constexpr const char* kDescription = R"(
[backplane]
slot_code = 7
[[slots]]
slot = 0
module = "parallel"
id = 0x03
inputs = 0x5A
[[slots]]
slot = 1
module = "parallel"
id = 0x0F
[[slots]]
slot = 2
module = "parallel"
id = 0x10
[[slots]]
slot = 4
module = "parallel"
id = 0x14
)";

struct Folder {
  Folder() {
    path = (std::filesystem::temp_directory_path() / "bench-mqtt-XXXXXX").string();
    if (mkdtemp(path.data()) == nullptr) throw std::runtime_error("cannot make " + path);
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string Write(const std::string& name, const std::string& text) const {
    std::ofstream(path + "/" + name) << text;
    return path + "/" + name;
  }
  std::string path;
};

// CPU time (user and system) of process pid so far, in seconds.
double cpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // After the command's closing parenthesis: field 3 (state) onwards; 14 and 15 are the times.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int index = 3; fields >> field && index <= 15; ++index) {
    if (index >= 14) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string gatewayPath() {
  return (std::filesystem::path(BRIX_TOOL_PATH).parent_path().parent_path() / "gateway" /
          "brix-gateway")
      .string();
}

// One mosquitto for everything, on a free loopback port, logging nothing.
class Broker {
 public:
  explicit Broker(const Folder& folder) : port_(loopback_FreePort()) {
    // Started by root, mosquitto would become user mosquitto, who cannot read this folder.
    const std::string user = geteuid() == 0 ? "user root\n" : "";
    const std::string config =
        folder.Write("mosquitto.conf", user + "listener " + std::to_string(port_) +
                                           " 127.0.0.1\nallow_anonymous true\npersistence false\n"
                                           "log_dest none\nmax_queued_messages 0\n");
    process_ = std::make_unique<ChildProcess>(
        "/usr/sbin/mosquitto", std::vector<std::string>{"mosquitto", "-c", config},
        childprocess_Environment({}), std::vector<int>{}, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  int port() const { return port_; }
  double CpuSeconds() const { return cpuSeconds(process_->pid()); }

 private:
  int port_;
  std::unique_ptr<ChildProcess> process_;
};

// A served controller with its gateway, publishing under prefix.
class Controller {
 public:
  Controller(const Folder& folder, const Broker& broker, const std::string& prefix, int pollMs)
      : prefix_(prefix), server_(BRIX_TOOL_PATH) {
    std::string name = prefix;
    std::replace(name.begin(), name.end(), '/', '-');
    const std::string config = folder.Write(
        name + ".toml", "poll_interval_ms = " + std::to_string(pollMs) +
                            "\n[modbus]\nenabled = false\n[mqtt]\nport = " +
                            std::to_string(broker.port()) + "\nprefix = \"" + prefix + "\"\n");
    const std::string gateway = gatewayPath();
    gateway_ = std::make_unique<ChildProcess>(
        gateway, std::vector<std::string>{gateway, "--config", config},
        childprocess_Environment(server_.AttachEnvironment()), std::vector<int>{}, true);
    if (gateway_->ReadUntil("serving", kPatienceMs).find("serving") == std::string::npos) {
      throw std::runtime_error("brix-gateway did not start for " + prefix);
    }
  }
  ~Controller() {
    gateway_->Signal(SIGTERM);
    gateway_->Wait();
  }
  // Starts this program attached to the controller as its driver.
  std::unique_ptr<ChildProcess> Drive(const Broker& broker, int samples, int spacingMs,
                                      bool load) const {
    const std::vector<std::string> args{kSelf,
                                        "--driver",
                                        prefix_,
                                        std::to_string(broker.port()),
                                        std::to_string(samples),
                                        std::to_string(spacingMs),
                                        load ? "load" : "quiet"};
    return std::make_unique<ChildProcess>(kSelf, args,
                                          childprocess_Environment(server_.AttachEnvironment()),
                                          std::vector<int>{}, true);
  }
  // CPU time of the gateway so far, in seconds.
  double CpuSeconds() const { return cpuSeconds(gateway_->pid()); }

 private:
  std::string prefix_;
  ServedServer server_;
  std::unique_ptr<ChildProcess> gateway_;
};

// The driver: flips slot 0's input 0 samples times, spacingMs apart (with jitter, so that the
// flips fall anywhere in the gateway's poll interval), and times each flip's delivery. Prints
// "latencies US..." on one line.
int drive(const std::string& prefix, int port, int samples, int spacingMs, bool load) {
  const std::string topic = prefix + "/slot0/di/0";
  MqttProbe probe(port, topic, topic);
  int value = probe.WaitForKnown(kPatienceMs);
  if (value < 0) throw std::runtime_error("no retained state for " + topic);
  std::minstd_rand random(static_cast<unsigned>(getpid()));
  std::uniform_int_distribution<int> jitter(spacingMs / 2, spacingMs + spacingMs / 2);
  std::printf("latencies");
  for (int sample = 0; sample < samples; ++sample) {
    value = !value;
    if (load) brixsim_SetInputs(2, static_cast<uint32_t>(random()));
    const int64_t start = monotonic_Ns();
    brixsim_SetInputs(0, kSlot0Inputs | static_cast<uint32_t>(value));
    if (!probe.WaitForValue(value != 0, kPatienceMs)) throw std::runtime_error("lost " + topic);
    std::printf(" %.0f", static_cast<double>(monotonic_Ns() - start) / 1000.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(jitter(random)));
  }
  std::printf("\n");
  return 0;
}

std::vector<double> latencies(ChildProcess& driver) {
  std::istringstream text(driver.ReadAll());
  if (driver.Wait() != 0) throw std::runtime_error("a driver failed");
  std::string word;
  text >> word;
  std::vector<double> samples;
  for (double us; text >> us;) samples.push_back(us / 1000.0);
  return samples;
}

void printLatency(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  std::printf("%-52s median %7.2f ms  p99 %7.2f ms  (%zu samples)\n", what,
              bench_Percentile(ms, 0.5), bench_Percentile(ms, 0.99), ms.size());
}

void measureLatency(const Folder& folder, const Broker& broker, int samples) {
  for (int pollMs : {100, 10}) {
    const Controller controller(folder, broker, "bench/latency" + std::to_string(pollMs), pollMs);
    const auto driver = controller.Drive(broker, samples, 3 * pollMs / 2, false);
    const std::string what =
        "input change -> MQTT delivery, poll " + std::to_string(pollMs) + " ms:";
    printLatency(what.c_str(), latencies(*driver));
  }
}

void measureFleet(const Folder& folder, const Broker& broker, int count, int samples) {
  std::vector<std::unique_ptr<Controller>> fleet;
  for (int index = 0; index < count; ++index) {
    fleet.push_back(
        std::make_unique<Controller>(folder, broker, "fleet/c" + std::to_string(index), 100));
  }
  MqttProbe counter(broker.port(), "fleet/#", "");
  std::this_thread::sleep_for(std::chrono::seconds(1));  // the retained states arrive
  std::vector<double> cpuBefore;
  for (const auto& controller : fleet) cpuBefore.push_back(controller->CpuSeconds());
  const uint64_t countBefore = counter.count();
  const double brokerBefore = broker.CpuSeconds();
  const int64_t start = monotonic_Ns();
  std::vector<std::unique_ptr<ChildProcess>> drivers;
  for (const auto& controller : fleet)
    drivers.push_back(controller->Drive(broker, samples, 100, true));
  std::vector<double> all;
  for (auto& driver : drivers) {
    const std::vector<double> samples = latencies(*driver);
    all.insert(all.end(), samples.begin(), samples.end());
  }
  const double seconds = static_cast<double>(monotonic_Ns() - start) / 1e9;
  const double messages = static_cast<double>(counter.count() - countBefore);
  std::vector<double> cpu;
  for (size_t index = 0; index < fleet.size(); ++index) {
    cpu.push_back(100.0 * (fleet[index]->CpuSeconds() - cpuBefore[index]) / seconds);
  }
  std::sort(cpu.begin(), cpu.end());
  const double brokerCpu = 100.0 * (broker.CpuSeconds() - brokerBefore) / seconds;
  std::printf("fleet of %d controllers, poll 100 ms, %.1f s, %.1f input changes/s each:\n", count,
              seconds, static_cast<double>(all.size()) / count / seconds);
  std::printf("  messages delivered to one subscriber of fleet/#     %9.0f /s\n",
              messages / seconds);
  printLatency("  input change -> MQTT delivery:", all);
  // The kernel counts CPU time in clock ticks: one tick over the run is the figures' resolution.
  std::printf(
      "  CPU per gateway                                    median %5.2f %%  max %5.2f %%  "
      "(resolution %.2f %%)\n",
      bench_Percentile(cpu, 0.5), cpu.back(),
      100.0 / static_cast<double>(sysconf(_SC_CLK_TCK)) / seconds);
  std::printf("  CPU of the broker                                  %5.1f %% of one core\n",
              brokerCpu);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc >= 2 && std::string(argv[1]) == "--driver") {
      if (argc != 7) throw std::runtime_error("--driver PREFIX PORT SAMPLES SPACING_MS LOAD");
      return drive(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                   std::string(argv[6]) == "load");
    }
    int controllers = 50;
    int samples = 200;
    for (int index = 1; index + 1 < argc; index += 2) {
      const std::string option = argv[index];
      if (option == "--controllers") controllers = std::atoi(argv[index + 1]);
      if (option == "--samples") samples = std::atoi(argv[index + 1]);
    }
    signal(SIGPIPE, SIG_IGN);
    Folder folder;
    // The served controllers build the parallel-only description.
    setenv("BRIX_SIM", folder.Write("controller.toml", kDescription).c_str(), 1);
    const Broker broker(folder);
    measureLatency(folder, broker, samples);
    measureFleet(folder, broker, controllers, std::max(10, samples / 2));
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_mqtt: %s\n", error.what());
    return 1;
  }
}
