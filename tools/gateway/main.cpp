// brix-gateway: serves the controller's I/O over Modbus TCP (and the other protocol halves),
// or prints the point map.
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "modbus_server.h"
#include "module_io.h"
#include "mqtt_bridge.h"
#include "protocol_half.h"

namespace {

// The protocols the gateway serves; each starts from its own section of the configuration.
constexpr HalfStart kHalves[] = {
    modbus_Start,
    mqtt_Start,
};

void printWarnings(const PointMap& map) {
  for (const std::string& warning : map.warnings) {
    std::fprintf(stderr, "brix-gateway: %s\n", warning.c_str());
  }
}

// Warnings go to stderr, so stdout holds only the map and the --json output can be piped to a
// parser.
int printMap(const GatewayConfig& config, bool json) {
  const PointMap map = pointmap_Build(config);
  printWarnings(map);
  std::fputs(json ? pointmap_Json(map).c_str() : pointmap_Text(map).c_str(), stdout);
  return 0;
}

// Blocks the stop signals in every thread, so that only the main thread takes them (sigwait).
sigset_t stopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // A write to a socket the peer has closed then returns EPIPE instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  return signals;
}

int serve(const GatewayConfig& config) {
  // Comes before the poller and the halves start, because new threads inherit the signal mask; a
  // thread started earlier could take SIGTERM and end the process without the stops below.
  const sigset_t signals = stopSignals();
  const PointMap map = pointmap_Build(config);
  printWarnings(map);
  // systemd names the unit's RuntimeDirectory here.
  const char* runtime = std::getenv("RUNTIME_DIRECTORY");
  ModuleIo io(config, map, runtime != nullptr ? runtime : "");
  PointTable table(map.points.size());
  Poller poller(map, io, table, std::chrono::milliseconds(config.pollIntervalMs));
  // One poll in this thread completes before the halves start, so a first client does not meet a
  // table that was never polled.
  poller.PollOnce();
  poller.Start();
  PointWriter writer(map, io, &poller);
  const GatewayContext context{config, map, table, writer};
  // Declared after context and so destroyed before it: a half may keep a reference to context, as
  // the Modbus server does.
  std::vector<std::unique_ptr<ProtocolHalf>> halves;
  int status = 0;
  try {
    for (HalfStart start : kHalves) {
      if (std::unique_ptr<ProtocolHalf> half = start(context)) halves.push_back(std::move(half));
    }
    std::printf("brix-gateway: serving %zu points of %zu modules\n", map.points.size(),
                map.modules.size());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&signals, &signal);
  } catch (const std::runtime_error& error) {
    // A ConfigError from a starting half lands here too, as it derives from runtime_error, and
    // gives status 1 instead of main's 2.
    std::fprintf(stderr, "brix-gateway: %s\n", error.what());
    status = 1;
  }
  // The halves read the table and use the writer, so they stop before the table and the poller do.
  for (auto& half : halves) half->Stop();
  table.Stop();
  poller.Stop();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("Serves the controller's I/O over Modbus TCP and MQTT", "brix-gateway");
  std::string path = kDefaultConfigPath;
  bool json = false;
  app.add_option("-c,--config", path, "Configuration file (TOML)")->capture_default_str();
  CLI::App* map = app.add_subcommand("map", "Print the point map: ids, Modbus addresses, access");
  map->add_flag("--json", json, "Print the map as a JSON document");
  // Fills the same variable as the option above, so -c works before or after "map".
  map->add_option("-c,--config", path, "Configuration file (TOML)");
  CLI11_PARSE(app, argc, argv);
  try {
    const GatewayConfig config = config_Load(path);
    return map->parsed() ? printMap(config, json) : serve(config);
  } catch (const ConfigError& error) {
    std::fprintf(stderr, "brix-gateway: %s\n", error.what());
    return 2;
  }
}
