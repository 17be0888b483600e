// brix send: one raw command to an SX module (--slot) or to whatever answers on --port.
#include <memory>
#include <string>

#include "BrixSDK_CE.h"
#include "arguments.h"
#include "commands.h"
#include "module_port.h"

namespace {
// The exported exchanges assume this much room for a reply.
constexpr size_t kReplyRoom = 1024;
}  // namespace

void commands_AddSend(CLI::App& app, const Options& options) {
  struct Args {
    PortOptions port;
    int slot = -1;
    std::string command;
  };
  auto args = std::make_shared<Args>();
  CLI::App* send = app.add_subcommand(
      "send", "Send one module command (checksum and terminator are added) and print the reply");
  send->add_option("command", args->command, "Command text, for example '#021'")->required();
  send->add_option("-s,--slot", args->slot,
                   "SX module in this slot, on the SX line (default: none)")
      ->transform(kNumberRule)
      ->check(CLI::Range(0, KOR_SLOT_COUNT - 1));
  moduleport_AddOptions(*send, args->port);
  send->callback([&options, args] {
    if (args->slot < 0 && args->port.port.empty()) {
      throw UsageError("give --slot for an SX module or --port for a remote module");
    }
    ModulePort port(args->port);
    char reply[kReplyRoom] = "";
    const int32_t ok = args->slot >= 0
                           ? korsx_SendCmd(port.handle(), args->slot, args->command.c_str(), reply)
                           : uart_SendCmd(port.handle(), args->command.c_str(), reply);
    if (ok == 0 && reply[0] == '\0') {
      const std::string line =
          args->slot >= 0 ? "the SX module in slot " + std::to_string(args->slot) : args->port.port;
      const int timeout = args->port.timeoutMs > 0 ? args->port.timeoutMs : kLibraryTimeoutMs;
      output_FailWithLastError("no reply from " + line,
                               "nothing within " + std::to_string(timeout) +
                                   " ms: check the baud rate, --checksum and the address");
    }
    const nlohmann::json record = {
        {"command", args->command}, {"reply", reply}, {"accepted", ok == 1}};
    if (ok == 1) return output_Print(options, record, std::string(reply) + "\n");
    output_PrintFailure(options, record, std::string(reply) + "   (not accepted)\n",
                        "reply not accepted");
  });
}
