// MQTT over the point map: every readable point's state published retained under the
// controller's prefix, by exception; a birth message and a retained last will on PREFIX/status;
// commands on PREFIX/POINT/set applied through the point writer (which refuses every point the
// configuration does not give the gateway) and answered on PREFIX/POINT/set/reply. At each
// connect the retained states of points it does not publish are cleared.
#pragma once

#include <memory>

#include "protocol_half.h"

// Starts the MQTT half when the configuration has an [mqtt] table (nullptr without one). Throws
// std::runtime_error for a credentials or key file that others can read, or that cannot be read,
// and when no prefix is configured and the controller's serial number cannot be read.
std::unique_ptr<ProtocolHalf> mqtt_Start(const GatewayContext& context);
