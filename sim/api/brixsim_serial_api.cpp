// The serial-line part of BrixSim.h. Lines are made and torn down under the lines' lock with the
// controller's lock free, since tearing a line down waits for its thread; the controller's lock
// is taken only briefly, for a copy of its hooks and the settings it keeps per COM number.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "BrixSim.h"
#include "controller.h"
#include "serial/scripted_peer.h"
#include "serial/serial_lines.h"

namespace {

std::shared_ptr<SerialLine> lineOf(int number) {
  return Controller::Instance().serialLines().Find(number);
}

std::shared_ptr<ScriptedPeer> scriptOf(int number) {
  std::shared_ptr<SerialLine> line = lineOf(number);
  return line == nullptr ? nullptr : std::dynamic_pointer_cast<ScriptedPeer>(line->peer());
}

// A line of the controller: this process's own, or a served controller's.
bool isLine(int number) {
  for (const ServedLineInfo& line : Controller::Instance().LinePaths()) {
    if (line.com == number) return true;
  }
  return false;
}

std::string bytesOf(const char* data, size_t length) {
  return data == nullptr ? std::string() : std::string(data, length);
}

}  // namespace

// A number in use by a line of the controller is refused, also one of a served controller's.
int brixsim_SerialCreate(int number) {
  Controller& controller = Controller::Instance();
  if (isLine(number) || number < kFirstComNumber || number > kLastComNumber) return 0;
  if (!controller.serialLines().Create(number, std::make_shared<ScriptedPeer>(),
                                       controller.CurrentHooks())) {
    return 0;  // another create won the number: its line keeps what was applied to it
  }
  ControllerGuard guard(controller.mutex());
  controller.lineSettings(number) = AppliedLineSettings{};  // a new line: nothing applied yet
  return 1;
}

int brixsim_SerialDestroy(int number) {
  Controller& controller = Controller::Instance();
  return controller.serialLines().Destroy(number, controller.CurrentHooks()) ? 1 : 0;
}

// A served controller's line is reached through its stable link.
int brixsim_SerialPath(int number, char* out, size_t room) {
  for (const ServedLineInfo& line : Controller::Instance().LinePaths()) {
    if (line.com != number) continue;
    if (out == nullptr || room <= line.link.size()) return 0;
    std::memcpy(out, line.link.c_str(), line.link.size() + 1);
    return 1;
  }
  return 0;
}

int brixsim_SerialAddRule(int number, const BrixSimSerialRule* rule) {
  std::shared_ptr<ScriptedPeer> script = scriptOf(number);
  if (script == nullptr || rule == nullptr) return 0;
  ScriptRule added;
  added.request = bytesOf(rule->request, rule->requestLength);
  added.reply = bytesOf(rule->reply, rule->replyLength);
  added.delayMs = rule->delayMs;
  added.gapMs = rule->gapMs;
  added.repeat = rule->repeat;
  added.hangUp = rule->hangUp != 0;
  added.once = rule->once != 0;
  script->AddRule(added);
  return 1;
}

int brixsim_SerialClearRules(int number) {
  std::shared_ptr<ScriptedPeer> script = scriptOf(number);
  if (script == nullptr) return 0;
  script->ClearRules();
  return 1;
}

int brixsim_SerialExpectSettings(int number, const BrixSimLineSettings* settings) {
  std::shared_ptr<ScriptedPeer> script = scriptOf(number);
  if (script == nullptr) return 0;
  if (settings == nullptr) {
    script->ExpectSettings(std::nullopt);
  } else {
    script->ExpectSettings(
        LineSettings{settings->baudRate, settings->dataBits, settings->parity, settings->stopBits});
  }
  return 1;
}

int brixsim_SerialInject(int number, const void* bytes, size_t count) {
  std::shared_ptr<SerialLine> line = lineOf(number);
  if (line == nullptr || (bytes == nullptr && count != 0)) return 0;
  line->Inject(bytesOf(static_cast<const char*>(bytes), count));
  return 1;
}

size_t brixsim_SerialReceived(int number, void* out, size_t max) {
  std::shared_ptr<SerialLine> line = lineOf(number);
  if (line == nullptr) return 0;
  const std::string received = line->Received();
  if (out != nullptr) std::memcpy(out, received.data(), std::min(max, received.size()));
  return received.size();
}

int brixsim_SerialClearReceived(int number) {
  std::shared_ptr<SerialLine> line = lineOf(number);
  if (line == nullptr) return 0;
  line->ClearReceived();
  return 1;
}

int brixsim_SerialWaitReceived(int number, size_t count, uint32_t timeoutMs) {
  std::shared_ptr<SerialLine> line = lineOf(number);
  return line != nullptr && line->WaitReceived(count, timeoutMs) ? 1 : 0;
}

uint32_t brixsim_SerialGetSettings(int number, BrixSimLineSettings* settings) {
  if (!isLine(number)) return 0;
  Controller& controller = Controller::Instance();
  ControllerGuard guard(controller.mutex());
  const LineSettings applied = controller.lineSettings(number).settings;
  const uint32_t count = controller.lineSettings(number).count;
  if (settings != nullptr) {
    *settings =
        BrixSimLineSettings{applied.baudRate, applied.dataBits, applied.parity, applied.stopBits};
  }
  return count;
}

int brixsim_SerialHangUp(int number) {
  std::shared_ptr<SerialLine> line = lineOf(number);
  if (line == nullptr) return 0;
  line->HangUp();
  return 1;
}
