// BrixSim.h functions of the waveform trace, and the controller's registry values.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <string>

#include "BrixSim.h"
#include "api/thread_text.h"
#include "controller.h"

namespace {

using Guard = ControllerGuard;

// Registry names compare without regard to (ASCII) case, as on the controller.
bool sameName(const std::string& a, const char* b) {
  const size_t length = std::strlen(b);
  // The lengths must match before std::equal runs, since it reads as many characters from b as a
  // has and would otherwise run past the end of a shorter b.
  if (a.size() != length) return false;
  return std::equal(a.begin(), a.end(), b, [](char x, char y) {
    // The casts are needed because tolower is undefined for negative char values.
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

int brixsim_TraceStart(const char* path) {
  if (path == nullptr || *path == '\0') return 0;
  Controller& controller = Controller::Instance();
  Guard guard(controller.mutex());
  // The starting tick and the lines are read under the same hold of the lock as the start itself.
  return controller.trace().Start(path, controller.clock().ticks, controller.Lines()) ? 1 : 0;
}

void brixsim_TraceStop(void) {
  Controller& controller = Controller::Instance();
  Guard guard(controller.mutex());
  controller.trace().Finish(controller.clock().ticks);
}

const char* brixsim_TracePath(void) {
  Controller& controller = Controller::Instance();
  Guard guard(controller.mutex());
  // The path is handed to threadtext_Keep while the lock is held, so the trace cannot be changed
  // under this lock in between. If keeping it fails, the caller gets an empty string, not null.
  const char* const kept = threadtext_Keep(ThreadTextKind::kTracePath, controller.trace().path());
  return kept != nullptr ? kept : "";
}

int brixsim_ReadRegistry(const char* key, const char* name, char* text, size_t room) {
  if (key == nullptr || name == nullptr || text == nullptr) return 0;
  Controller& controller = Controller::Instance();
  Guard guard(controller.mutex());
  for (const RegistryValueDesc& value : controller.registry()) {
    if (!sameName(value.key, key) || !sameName(value.name, name)) continue;
    // The first match decides, even if its text does not fit: the search ends with 0 and the
    // buffer stays untouched. A text of 5 characters needs room for 6, so 0 can mean either no
    // such value or too little room.
    if (value.text.size() + 1 > room) return 0;
    std::memcpy(text, value.text.c_str(), value.text.size() + 1);
    return 1;
  }
  return 0;
}
