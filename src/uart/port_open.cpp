// Opening, configuring and closing serial ports.
#include <string>

#include "BrixSDK_CE.h"
#include "platform/serial_device.h"
#include "uart/config_string.h"
#include "uart/port_table.h"
#include "uart/receive_timeout.h"

namespace {

// uart_SetTimeOut types.
constexpr uint32_t kTimeoutAll = 0;
constexpr uint32_t kTimeoutReceive = 1;
constexpr uint32_t kTimeoutPortRead = 2;
constexpr uint32_t kTimeoutPortWrite = 3;

KOR_HANDLE failOpen() {
  kor_SetLastError(KOR_ERR_UART_OPEN);
  return KOR_INVALID_HANDLE;
}

}  // namespace

KOR_HANDLE uart_OpenEx(const char* config) {
  PortConfig fields;
  if (!config_Parse(config, kOpenExDefaultConfig, &fields)) return failOpen();
  const KOR_HANDLE port = serial_Open(fields.name.c_str());
  if (port == KOR_INVALID_HANDLE) return failOpen();
  SerialLineSettings settings;
  // Starts from the device's current settings, so whatever config_Apply leaves alone keeps its
  // value.
  serial_GetState(port, &settings);
  config_Apply(fields, &settings);
  // As on the controller, settings the device refuses leave it as it was; the port still opens.
  serial_SetState(port, settings);
  // A port without a record could take no terminator or checksum flag, so it is closed again.
  if (!porttable_Add(port)) {
    serial_Close(port);
    return failOpen();
  }
  return port;
}

// Normalises the string before uart_OpenEx parses it again: "COM2,9600" becomes
// "COM2:,9600,N,8,1". A rebuilt text over kConfigRebuiltMaxLength fails before any device is
// opened.
KOR_HANDLE uart_Open(const char* config) {
  PortConfig fields;
  std::string rebuilt;
  if (!config_Parse(config, kOpenDefaultConfig, &fields) || !config_Rebuild(fields, &rebuilt)) {
    return failOpen();
  }
  return uart_OpenEx(rebuilt.c_str());
}

int32_t uart_Close(KOR_HANDLE port) {
  // Goes before the close: a closed handle's value may be reused, and a late removal could then
  // hit the new port's record.
  porttable_Remove(port);
  return serial_Close(port) ? 1 : 0;
}

int32_t uart_SetTimeOut(KOR_HANDLE port, uint32_t milliseconds, uint32_t type) {
  SerialTimeouts timeouts;
  // Read first so that the timeouts the type does not select are written back unchanged.
  serial_GetTimeouts(port, &timeouts);
  if (type == kTimeoutAll || type == kTimeoutPortRead) timeouts.readTotalConstant = milliseconds;
  if (type == kTimeoutAll || type == kTimeoutPortWrite) timeouts.writeTotalConstant = milliseconds;
  // Takes no port, so this value is not tied to the handle, and it stays set even if
  // serial_SetTimeouts fails.
  if (type == kTimeoutAll || type == kTimeoutReceive) receivetimeout_Set(milliseconds);
  return serial_SetTimeouts(port, timeouts) ? 1 : 0;
}

// Null or empty text clears the terminator, longer text is cut to kTerminatorMaxLength; 0 when the
// port has no record.
int32_t uart_SetTerminator(KOR_HANDLE port, const char* terminator) {
  return porttable_SetTerminator(port, terminator) ? 1 : 0;
}

int32_t uart_EnableCheckSum(KOR_HANDLE port, int32_t flag) {
  return porttable_SetChecksumFlag(port, flag) ? 1 : 0;
}
