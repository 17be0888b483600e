// The served virtual controller's costs in one run: a port access and a whole-EEPROM read on
// this process's own controller and from a process attached to a served one, and the latency of
// a slot interrupt raised in one attached process to the callback of another. The process
// started from the command line measures its own controller, serves one with brix sim serve and
// starts itself again, attached, in the roles of roles.h. Prints figures; asserts no timing.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

#include "BrixSim.h"
#include "access_costs.h"
#include "child_process.h"
#include "interrupt_latency.h"
#include "report.h"
#include "roles.h"
#include "served_server.h"

namespace {

constexpr const char* kSelf = "/proc/self/exe";

// A pipe whose ends close on exec; ChildProcess passes them on explicitly.
struct Pipe {
  Pipe() {
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  }
  ~Pipe() { CloseBoth(); }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void CloseBoth() {
    for (int& end : ends) {
      if (end >= 0) close(end);
      end = -1;
    }
  }
  int ends[2] = {-1, -1};
  int readEnd() const { return ends[0]; }
  int writeEnd() const { return ends[1]; }
};

// The in-process figures need the process's own controller, and no figure may come from the
// host's ports.
void requireOwnVirtualController() {
  const char* ports = std::getenv("BRIX_PORTS");
  if (ports != nullptr && std::strcmp(ports, "x86") == 0) {
    throw std::runtime_error("runs on the virtual controller only: unset BRIX_PORTS");
  }
  if (brixsim_ServedName()[0] != '\0') {
    throw std::runtime_error("start it without BRIX_SIM_ATTACH: it serves its own controller");
  }
}

Figures inProcessFigures() {
  Figures figures = accesscosts_Measure();
  Pipe times;
  latency_Listen(times.writeEnd());
  latency_AwaitListener(times.readEnd());
  figures_AddSpread(&figures, "api", latency_RaiseByApi(times.readEnd(), kApiRaises));
  latency_StopListening();
  return figures;
}

std::vector<std::string> roleArguments(const std::string& role) {
  return {kSelf, "--role", role};
}

Figures finished(ChildProcess& role, const std::string& name) {
  const std::string printed = role.ReadAll();
  if (role.Wait() != 0) throw std::runtime_error("the " + name + " role failed");
  return figures_Parse(printed);
}

Figures attachedFigures(const ServedServer& server) {
  const std::vector<std::string> environment = childprocess_Environment(server.AttachEnvironment());
  ChildProcess ports(kSelf, roleArguments("ports"), environment, {}, true);
  Figures figures = finished(ports, "ports");

  Pipe times;
  Pipe end;
  ChildProcess listener(kSelf, roleArguments("listener"), environment,
                        {times.writeEnd(), end.readEnd()}, false);
  ChildProcess raiser(kSelf, roleArguments("raiser"), environment,
                      {times.readEnd(), end.writeEnd()}, true);
  // The raiser's exit must be the end of the listener's end pipe.
  times.CloseBoth();
  end.CloseBoth();
  figures.merge(finished(raiser, "raiser"));
  if (listener.Wait() != 0) throw std::runtime_error("the listener role failed");
  return figures;
}

int coordinate() {
  requireOwnVirtualController();
  Measured measured;
  measured.buildType = BENCH_BUILD_TYPE;
  measured.inProcess = inProcessFigures();
  ServedServer server(BRIX_TOOL_PATH);
  measured.served = server.name();
  measured.attached = attachedFigures(server);
  report_Print(measured);
  return 0;
}

int runRole(const std::string& role) {
  if (role == "ports") return roles_Ports();
  if (role == "listener") return roles_Listener();
  if (role == "raiser") return roles_Raiser();
  throw std::runtime_error("unknown role " + role);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 3 && std::strcmp(argv[1], "--role") == 0) return runRole(argv[2]);
    if (argc != 1) {
      std::fprintf(stderr, "usage: %s (no arguments; see bench/served/README.md)\n", argv[0]);
      return 2;
    }
    return coordinate();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_served: %s\n", error.what());
    return 1;
  }
}
