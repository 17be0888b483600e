/*
 * Joins a pseudo-terminal pair to a module model: bytes the library writes to the slave end come
 * out of the master, where Serve reads them on its own thread and hands them to peer_. Replies go
 * back through FixtureEnd, which writes to the same master and looks up the line settings that
 * observe stored under the COM number. A byte in the wake_ pipe ends the thread, so the destructor
 * sends it and joins before closing any descriptor.
 */
#include "module_line_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <map>
#include <stdexcept>

#include "platform/com_names.h"

namespace {

// The settings the library applied to each COM number, as the platform layer reports them.
std::mutex gSettingsMutex;
std::map<int, LineSettings> gSettings;

void observe(int number, const SerialLineSettings& applied) {
  LineSettings settings;
  settings.baudRate = applied.baudRate;
  settings.dataBits = applied.byteSize;
  settings.parity = applied.parity;
  settings.stopBits = applied.stopBits;
  std::lock_guard<std::mutex> guard(gSettingsMutex);
  gSettings[number] = settings;
}

class FixtureEnd : public LineEnd {
 public:
  FixtureEnd(int master, int number) : master_(master), number_(number) {}
  void Send(const std::string& bytes) override {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  LineSettings Settings() const override {
    std::lock_guard<std::mutex> guard(gSettingsMutex);
    auto found = gSettings.find(number_);
    return found == gSettings.end() ? LineSettings{} : found->second;
  }
  void HangUp() override {}

 private:
  int master_;
  int number_;
};

}  // namespace

ModuleLineFixture::ModuleLineFixture(int number, ModuleLinePeer::Answerer answer)
    : number_(number), peer_([this, answer](std::string_view line, const LineSettings& settings) {
        std::lock_guard<std::mutex> guard(mutex_);
        return answer(line, settings);
      }) {
  char path[128];
  // slave_ stays open as long as the fixture, so the master sees no hang-up when the library
  // closes its own handle on the port.
  if (::openpty(&master_, &slave_, path, nullptr, nullptr) != 0 || ::pipe(wake_) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  // Raw mode turns off echo and newline translation, which would otherwise send commands back to
  // the master or alter their carriage returns.
  termios raw{};
  ::tcgetattr(slave_, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(slave_, TCSANOW, &raw);
  comnames_Register(number_, path);
  comnames_Observe(number_, observe);
  thread_ = std::thread([this] { Serve(); });
}

ModuleLineFixture::~ModuleLineFixture() {
  const char stop = 0;
  (void)!::write(wake_[1], &stop, 1);
  thread_.join();
  comnames_Register(number_, nullptr);
  ::close(wake_[0]);
  ::close(wake_[1]);
  ::close(slave_);
  ::close(master_);
}

void ModuleLineFixture::Serve() {
  FixtureEnd end(master_, number_);
  for (;;) {
    pollfd fds[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) return;
    char bytes[256];
    const ssize_t n = ::read(master_, bytes, sizeof bytes);
    if (n > 0) peer_.OnBytes(std::string(bytes, static_cast<size_t>(n)), end);
  }
}
