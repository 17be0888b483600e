// The address of brix sim serve --panel: [ADDRESS:]PORT, an IPv6 ADDRESS in brackets.
#pragma once

#include <string>

#include "panel.h"

// The panel's address and port from text ("" for loopback and a free port, "8080",
// "0.0.0.0:8080", "[::1]:8080"); throws UsageError for a port beyond 0..65535, an empty address
// (also "[]"), an IPv6 address without brackets or a bracket left open.
PanelOptions paneladdress_Parse(const std::string& text);
