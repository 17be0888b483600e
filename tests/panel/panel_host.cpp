// Serves the front panel of this process's own virtual controller, built from the description
// given as the first argument (or BRIX_SIM's), while the panel demo runs in the process against
// it: the page and the program meet on one controller, as they do on a served controller. Prints
// "panel: URL" and the demo's lines; ends with the demo (its second argument: seconds, 0 for
// until SIGTERM).
#include <cstdio>
#include <string>

#include "BrixSim.h"
#include "panel.h"

extern "C" int panel_demo_main(int argc, char** argv);

int main(int argc, char** argv) {
  if (argc > 1 && brixsim_Reset(argv[1]) == 0) {
    std::fprintf(stderr, "panel_host: %s\n", brixsim_LastError());
    return 2;
  }
  brixsim_SetRealTime(1);
  PanelOptions options;
  if (argc > 1) options.description = argv[1];
  std::string url;
  std::string error;
  if (!panel_Start(options, &url, &error)) {
    std::fprintf(stderr, "panel_host: %s\n", error.c_str());
    return 2;
  }
  std::printf("panel: %s\n", url.c_str());
  std::fflush(stdout);
  char seconds[] = "0";
  char* demoArguments[] = {argv[0], argc > 2 ? argv[2] : seconds, nullptr};
  const int status = panel_demo_main(2, demoArguments);
  panel_Stop();
  return status;
}
