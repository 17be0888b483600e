#include "roles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "BrixSim.h"
#include "access_costs.h"
#include "figures.h"
#include "interrupt_latency.h"

namespace {

// The figures of a process that did not attach would be the in-process ones: refuse them.
void requireAttached() {
  if (brixsim_ServedName()[0] == '\0') {
    throw std::runtime_error(std::string("not attached to the served controller: ") +
                             brixsim_ServeError());
  }
}

// The passed descriptors stay this process's: brix, started by the raiser, must not hold the
// end descriptor open.
void keepDescriptors() {
  for (int fd : {kTimesFd, kEndFd}) {
    if (fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) throw std::runtime_error("descriptors not passed");
  }
}

void print(const Figures& figures) {
  std::fputs(figures_Text(figures).c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

int roles_Ports() {
  requireAttached();
  print(accesscosts_Measure());
  return 0;
}

int roles_Listener() {
  requireAttached();
  keepDescriptors();
  latency_Listen(kTimesFd);
  char byte = 0;
  while (read(kEndFd, &byte, 1) < 0 && errno == EINTR) {
  }
  latency_StopListening();
  return 0;
}

int roles_Raiser() {
  requireAttached();
  keepDescriptors();
  latency_AwaitListener(kTimesFd);
  Figures figures;
  figures_AddSpread(&figures, "api", latency_RaiseByApi(kTimesFd, kApiRaises));
  std::vector<double> toolRuns;
  const std::vector<std::string> command = {BRIX_TOOL_PATH, "--attach", brixsim_ServedName(), "irq",
                                            "raise"};
  figures_AddSpread(&figures, "tool",
                    latency_RaiseByTool(kTimesFd, kToolRaises, command, &toolRuns));
  figures_AddSpread(&figures, "toolrun", toolRuns);
  print(figures);
  return 0;
}
