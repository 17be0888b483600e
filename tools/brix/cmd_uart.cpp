// brix uart: serial ports from the command line: list COM names, exchange one text line, move
// raw hex blocks, or talk line by line in a terminal.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BrixSDK_CE.h"
#include "arguments.h"
#include "com_device.h"
#include "commands.h"
#include "escaped_bytes.h"
#include "terminal.h"

namespace {

constexpr size_t kReplyRoom = 1024;  // what uart_SendCmd assumes
constexpr uint32_t kReceiveTimeoutOnly = 1;
constexpr uint32_t kMaxBinaryCount = 2048;
constexpr uint32_t kMaxTimeoutMs = 60000;

// Shared by send, bin and term. The bin command offers just the configuration and the time-out, so
// its checksum and terminator keep the defaults below.
struct LineArgs {
  std::string config = "COM1,115200,N,8,1";
  bool checksum = false;
  // Two characters, a backslash and an r, as a user would type them. OpenPort turns them into a
  // carriage return, so default and typed values take the same path.
  std::string terminator = "\\r";
  uint32_t timeoutMs = 0;  // 0 keeps the library's receive time-out
};

// "\r", "\n", "\t", "\0", "\\" and "\xHH" escapes, so any terminator can be typed.
std::string unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char code = text[++i];
    switch (code) {
      case 'r':
        out += '\r';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case '0':
        out += '\0';
        break;
      case 'x':
        // Here i stands on the x, so the digits are at i + 1 and i + 2. The length test comes
        // first, which keeps the two reads inside the string: "\x4" is refused.
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
          throw CommandFailure("\\x needs two hex digits");
        }
        // Both digits have been checked, so the conversion cannot throw: "0D" gives 13. Adding 2
        // to i leaves it on the last digit, and the loop's own increment steps past it.
        out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
        break;
      default:
        // An unknown escape yields the character itself. This is also how a doubled backslash
        // becomes a single one.
        out += code;
        break;
    }
  }
  return out;
}

std::string escape(const std::string& bytes) {
  return escapedbytes_Text(bytes.data(), bytes.size());
}

std::string hexOf(const uint8_t* bytes, size_t count) {
  std::string out;
  // The space goes before each byte except the first, so 1 and 3 give "01 03" and a count of 0
  // gives an empty string.
  for (size_t i = 0; i < count; ++i) out += (i == 0 ? "" : " ") + output_Hex(bytes[i], 2);
  return out;
}

// An open port with the framing of the command line; closed when it goes.
class OpenPort {
 public:
  // The port is opened first because the settings below need its handle. They are made once here,
  // before a command uses the line.
  explicit OpenPort(const LineArgs& args) : handle_(uart_Open(args.config.c_str())) {
    if (handle_ == KOR_INVALID_HANDLE) {
      output_FailWithLastError("open " + args.config, comdevice_Explain(args.config));
    }
    uart_EnableCheckSum(handle_, args.checksum ? 1 : 0);
    uart_SetTerminator(handle_, unescape(args.terminator).c_str());
    // Skipped for 0, so that the library's own time-out stays in force when none was given.
    if (args.timeoutMs != 0) uart_SetTimeOut(handle_, args.timeoutMs, kReceiveTimeoutOnly);
  }
  ~OpenPort() { uart_Close(handle_); }
  // The destructor closes the handle, so a copy would close the same handle a second time.
  OpenPort(const OpenPort&) = delete;
  OpenPort& operator=(const OpenPort&) = delete;
  KOR_HANDLE handle() const { return handle_; }

 private:
  KOR_HANDLE handle_;
};

// The range starts at 1 because 0 is how LineArgs records that no time-out was given.
void addTimeout(CLI::App& command, LineArgs& args) {
  command
      .add_option("-t,--timeout", args.timeoutMs,
                  "Receive time-out in milliseconds (default: the library's 200)")
      ->transform(kNumberRule)
      ->check(CLI::Range(1u, kMaxTimeoutMs));
}

void addLineOptions(CLI::App& command, LineArgs& args) {
  command.add_option("config", args.config, "Configuration string, e.g. COM8,9600,N,8,1")
      ->required();
  command.add_flag("-k,--checksum", args.checksum, "Append and check the two-digit checksum");
  command.add_option("--terminator", args.terminator,
                     "Terminator, with \\r \\n \\0 \\xHH escapes (\"\" for none)");
  addTimeout(command, args);
}

bool isCharacterDevice(const std::string& path) {
  struct stat info {};
  // A missing path makes stat fail, and the short circuit then keeps info from being read. stat
  // follows symbolic links, so a link to a serial device counts as one.
  return stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

// A name is listed when it opens something: a virtual line, a configured device, or a serial
// device that exists.
bool listed(const ComDevice& device) {
  return device.source != "serial device" || isCharacterDevice(device.path);
}

void addList(CLI::App& uart, const Options& options) {
  auto* list = uart.add_subcommand("list", "List COM names and the devices they open");
  list->callback([&options] {
    nlohmann::json json = nlohmann::json::array();
    std::ostringstream text;
    // Tries the COM numbers one by one and leaves out those that lead nowhere. If none remain, the
    // result is an empty JSON array and empty text.
    for (int number = 1; number <= kMaxComNumber; ++number) {
      const ComDevice device = comdevice_Resolve(number);
      if (!listed(device)) continue;
      json.push_back({{"name", "COM" + std::to_string(number) + ":"},
                      {"device", device.path},
                      {"source", device.source}});
      text << "COM" << number << ":\t" << device.path << "\t(" << device.source << ")\n";
    }
    output_Print(options, json, text.str());
  });
}

void addSend(CLI::App& uart, const Options& options) {
  auto* send = uart.add_subcommand("send", "Send one line and print its reply");
  auto args = std::make_shared<LineArgs>();
  auto line = std::make_shared<std::string>();
  addLineOptions(*send, *args);
  send->add_option("text", *line, "The command text")->required();
  send->callback([&options, args, line] {
    // Opened inside the callback, so that the port is held for this one exchange and closed on
    // return or when an exception passes through.
    OpenPort port(*args);
    // uart_SendCmd receives no buffer length, so the size has to match what it assumes.
    char reply[kReplyRoom];
    if (uart_SendCmd(port.handle(), line->c_str(), reply) != 1) {
      output_FailWithLastError("no reply to '" + escape(*line) + "'");
    }
    output_Print(options, {{"command", *line}, {"reply", reply}}, std::string(reply) + "\n");
  });
}

void addBinary(CLI::App& uart, const Options& options) {
  auto* bin = uart.add_subcommand("bin", "Send a raw hex block and receive a counted reply");
  auto args = std::make_shared<LineArgs>();
  auto block = std::make_shared<std::string>();
  auto count = std::make_shared<uint32_t>(0);
  bin->add_option("config", args->config, "Configuration string")->required();
  bin->add_option("hex", *block, "Bytes to send, e.g. \"01 03 00 00\"")->required();
  bin->add_option("-n,--count", *count, "Bytes to receive (0: send only)")
      ->transform(kNumberRule)
      ->check(CLI::Range(0u, 1u << 20));
  addTimeout(*bin, *args);
  bin->callback([&options, args, block, count] {
    const std::vector<uint8_t> data = arguments_HexBytes(*block);
    // Checked before the port is opened, so an oversized block has no effect on the line.
    if (data.size() > kMaxBinaryCount) throw CommandFailure("a block holds at most 2048 bytes");
    OpenPort port(*args);
    // Sized to the count exactly; with a count of 0 it is empty and the report prints an empty
    // line.
    std::vector<uint8_t> reply(*count);
    const uint32_t sent = static_cast<uint32_t>(data.size());
    // Sending alone and sending with a reply are separate library calls. In the second, success
    // stands for the full count, so the whole buffer can be printed afterwards.
    if (*count == 0) {
      if (uart_BinSend(port.handle(), data.data(), sent) != 1) throw CommandFailure("write failed");
    } else if (uart_BinSendCmd(port.handle(), data.data(), sent, reply.data(), *count) != 1) {
      output_FailWithLastError("no complete reply");
    }
    const std::string hex = hexOf(reply.data(), reply.size());
    output_Print(options, {{"sent", data.size()}, {"reply", hex}}, hex + "\n");
  });
}

// The line mode: each line typed is a module command (checksum and terminator added) and its
// reply is printed, as uart send does. It ends with the input (Ctrl-D at a terminal).
void commandLoop(const OpenPort& port) {
  std::string line;
  char reply[kReplyRoom];
  if (isatty(STDIN_FILENO) == 1) {
    std::cout << "Line mode: each line goes out as a module command; Ctrl-D ends it\n";
  }
  while (std::cout << "> " << std::flush, std::getline(std::cin, line)) {
    if (line.empty()) continue;
    if (uart_SendCmd(port.handle(), line.c_str(), reply) == 1) {
      std::cout << reply << "\n";
    } else {
      std::cout << "(" << output_ErrorText(kor_GetLastError()) << ")\n";
    }
  }
}

void addTerminal(CLI::App& uart) {
  auto* term = uart.add_subcommand(
      "term", "A terminal on a line: keys go out as typed, bytes show as they arrive");
  auto args = std::make_shared<LineArgs>();
  auto terminal = std::make_shared<TerminalOptions>();
  auto lineMode = std::make_shared<bool>(false);
  addLineOptions(*term, *args);
  term->add_flag("-x,--hex", terminal->hex, "Show received bytes in hex");
  term->add_flag("-l,--line", *lineMode,
                 "Line mode: send each line as a module command and print its reply; the end "
                 "of the input (Ctrl-D) ends it");
  term->callback([args, terminal, lineMode] {
    OpenPort port(*args);
    if (*lineMode) return commandLoop(port);
    if (args->timeoutMs != 0) terminal->quietMs = args->timeoutMs;
    terminal_Run(port.handle(), *terminal);
  });
}

}  // namespace

void commands_AddUart(CLI::App& app, const Options& options) {
  auto* uart = app.add_subcommand("uart", "Serial ports: list, send a line, raw blocks, terminal");
  uart->require_subcommand(1);
  addList(*uart, options);
  addSend(*uart, options);
  addBinary(*uart, options);
  addTerminal(*uart);
}
