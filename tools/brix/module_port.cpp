#include "module_port.h"

#include <CLI/CLI.hpp>

#include "BrixSim.h"
#include "output.h"

namespace {
constexpr uint32_t kReceiveTimeoutOnly = 1;
}

ModulePort::ModulePort(const PortOptions& options) {
  std::string config = options.port;
  if (config.empty()) config = "COM" + std::to_string(brixsim_SxCom());
  if (config.find(',') == std::string::npos) config += ",115200,N,8,1";
  handle_ = uart_Open(config.c_str());
  if (handle_ == KOR_INVALID_HANDLE) output_FailWithLastError("cannot open " + config);
  uart_EnableCheckSum(handle_, options.checksum ? 1 : 0);
  if (options.timeoutMs > 0) {
    uart_SetTimeOut(handle_, static_cast<uint32_t>(options.timeoutMs), kReceiveTimeoutOnly);
  }
}

ModulePort::~ModulePort() {
  uart_Close(handle_);
}

void moduleport_AddOptions(CLI::App& command, PortOptions& options) {
  command.add_option("-p,--port", options.port,
                     "Serial port: COMn or a configuration string (default: the SX line)");
  command.add_flag("--checksum", options.checksum, "Commands and replies carry checksums");
  command.add_option("-t,--timeout", options.timeoutMs, "Receive time-out in milliseconds")
      ->check(CLI::Range(1, 60000));
}
