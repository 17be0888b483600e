// The panel of a build without the served controller (Windows): starting it fails with a reason.
#include "panel.h"

bool panel_Start(const PanelOptions&, std::string*, std::string* error) {
  *error = "the front panel needs the served controller, which this build has not";
  return false;
}

void panel_Stop() {}
