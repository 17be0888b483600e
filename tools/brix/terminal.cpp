#include "terminal.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "output.h"

namespace {

constexpr unsigned char kEscapeKey = 0x01;  // Ctrl-A
constexpr unsigned char kExitKey = 0x18;    // Ctrl-X, after the escape key
constexpr size_t kKeyChunk = 256;
constexpr size_t kLineChunk = 4096;

std::atomic<bool> gStop{false};

void onStopSignal(int /*signal*/) {
  gStop = true;
}

// The terminal on stdin in raw mode for the object's life (nothing when stdin is no terminal).
class RawTerminal {
 public:
  RawTerminal() {
    if (isatty(STDIN_FILENO) == 0 || tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios raw = saved_;
    cfmakeraw(&raw);
    active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
  ~RawTerminal() {
    if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;
  bool active() const { return active_; }

 private:
  termios saved_{};
  bool active_ = false;
};

void writeOut(const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t put = write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    done += static_cast<size_t>(put);
  }
}

// How received bytes look on the screen. A raw terminal moves to a new line for neither a
// carriage return nor a line feed alone: each of CR, LF and CR LF ends a line (a module's reply
// ends with a CR).
class Screen {
 public:
  Screen(const TerminalOptions& options, bool raw) : hex_(options.hex), raw_(raw) {}
  std::string Show(uint8_t byte) {
    const bool lineFeedAfterReturn = byte == '\n' && lastWasReturn_;
    lastWasReturn_ = byte == '\r';
    if (hex_) return output_Hex(byte, 2) + (byte == '\n' || byte == '\r' ? "\r\n" : " ");
    if (!raw_ || (byte != '\r' && byte != '\n')) return std::string(1, static_cast<char>(byte));
    return lineFeedAfterReturn ? "" : "\r\n";
  }

 private:
  bool hex_;
  bool raw_;
  bool lastWasReturn_ = false;
};

// Shows every byte the line has now; false when the line hung up or failed. The port handle
// is the line's file descriptor: reading it in blocks keeps up with a fast line, where the
// library's timed one-byte receive would fall behind. Each read follows a poll that found
// data, so it never blocks.
bool drainLine(int fd, Screen& screen) {
  uint8_t chunk[kLineChunk];
  std::string text;
  pollfd line{fd, POLLIN, 0};
  while (poll(&line, 1, 0) == 1) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (got <= 0) {
      writeOut(text);
      return false;
    }
    for (ssize_t i = 0; i < got; ++i) text += screen.Show(chunk[i]);
  }
  writeOut(text);
  return true;
}

// The keys typed, less the escape sequences; sets *quit on the exit keys.
std::string keysToSend(const unsigned char* keys, size_t count, bool* escaped, bool* quit) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (*escaped) {
      *escaped = false;
      if (keys[i] == kExitKey) {
        *quit = true;
        return out;
      }
      if (keys[i] == kEscapeKey) out += static_cast<char>(kEscapeKey);
      continue;
    }
    if (keys[i] == kEscapeKey) {
      *escaped = true;
    } else if (keys[i] != 0) {  // uart_Write sends text: a NUL byte cannot go through it
      out += static_cast<char>(keys[i]);
    }
  }
  return out;
}

}  // namespace

void terminal_Run(KOR_HANDLE port, const TerminalOptions& options) {
  const int fd = static_cast<int>(port);
  gStop = false;
  std::signal(SIGTERM, onStopSignal);
  std::signal(SIGHUP, onStopSignal);
  const RawTerminal terminal;
  Screen screen(options, terminal.active());
  if (terminal.active()) {
    writeOut("Terminal ready: Ctrl-A Ctrl-X ends it, Ctrl-A Ctrl-A sends Ctrl-A\r\n");
  }
  bool escaped = false;
  bool quit = false;
  bool inputOpen = true;
  while (!quit && !gStop) {
    pollfd watched[2] = {{fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    const int timeout = inputOpen ? -1 : static_cast<int>(options.quietMs);
    const int ready = poll(watched, inputOpen ? 2 : 1, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) throw CommandFailure(std::string("poll: ") + std::strerror(errno));
    if (ready == 0) break;  // piped input ended and the line stayed quiet
    if (watched[0].revents != 0 && !drainLine(fd, screen)) {
      throw CommandFailure("the line hung up");
    }
    if (inputOpen && watched[1].revents != 0) {
      unsigned char keys[kKeyChunk];
      const ssize_t got = read(STDIN_FILENO, keys, sizeof keys);
      if (got <= 0) {
        inputOpen = false;
        continue;
      }
      const std::string send = keysToSend(keys, static_cast<size_t>(got), &escaped, &quit);
      if (!send.empty() && uart_Write(port, send.c_str()) != 1) {
        output_FailWithLastError("write to the line");
      }
    }
  }
  if (terminal.active()) writeOut("\r\nTerminal ended\r\n");
}
