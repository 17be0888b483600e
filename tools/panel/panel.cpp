// Placeholder until the panel's server is built: starting it fails with a reason.
#include "panel.h"

bool panel_Start(const PanelOptions&, std::string*, std::string* error) {
  *error = "the front panel is not built yet";
  return false;
}

void panel_Stop() {}
