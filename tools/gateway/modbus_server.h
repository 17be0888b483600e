// Modbus TCP over the point map: one thread serves every client from non-blocking sockets, answers
// reads from the point table's snapshot through libmodbus, and passes writes of owned outputs to
// the point writer. A client is bounded in number, in the time a started request may take, and
// in idle time; a client that sends what is no Modbus TCP, or stops reading, is closed.
#pragma once

#include <memory>

#include "protocol_half.h"

// Starts the Modbus half when [modbus] enables it (the default); nullptr when it is disabled.
// Throws std::runtime_error when the listening address cannot be had.
std::unique_ptr<ProtocolHalf> modbus_Start(const GatewayContext& context);
