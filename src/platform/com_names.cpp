// The COM-name registry (no OS call of its own): a small table under one lock. Static
// destruction never destroys it, so the virtual controller may still unregister its lines while
// the process exits; only the library's early unload frees it.
#include "platform/com_names.h"

#include <cstdlib>
#include <map>

#include "platform/kernel.h"
#include "platform/lasting.h"

namespace {

constexpr int kMaxComNumber = 255;

struct ComName {
  std::string path;
  ComSettingsObserver observer = nullptr;
};

struct Registry {
  PlatformLock lock;
  std::map<int, ComName> names;
};

Lasting<Registry>& lastingRegistry() {
  static Lasting<Registry> instance;
  return instance;
}

Registry& registry() {
  return *lastingRegistry();
}

}  // namespace

void comnames_Release() {
  lastingRegistry().Destroy();
}

void comnames_Register(int number, const char* path) {
  Registry& r = registry();
  PlatformLockGuard guard(r.lock);
  if (path == nullptr) {
    r.names.erase(number);
  } else {
    r.names[number].path = path;
  }
}

void comnames_Observe(int number, ComSettingsObserver observer) {
  Registry& r = registry();
  PlatformLockGuard guard(r.lock);
  auto found = r.names.find(number);
  if (found != r.names.end()) found->second.observer = observer;
}

namespace {

// The observer of number, or nullptr. Called without the registry's lock held.
ComSettingsObserver observerOf(int number) {
  Registry& r = registry();
  PlatformLockGuard guard(r.lock);
  auto found = r.names.find(number);
  return found == r.names.end() ? nullptr : found->second.observer;
}

}  // namespace

// The observer is looked up at each report, not at the open: a name whose observer changed or
// went away since reports to the one it has now.
bool comnames_Resolve(int number, ComDevice* device) {
  {
    Registry& r = registry();
    PlatformLockGuard guard(r.lock);
    auto found = r.names.find(number);
    if (found == r.names.end()) return false;
    device->path = found->second.path;
  }
  device->settingsObserver = [number](const SerialLineSettings& settings) {
    if (ComSettingsObserver observer = observerOf(number)) observer(number, settings);
  };
  return true;
}

int comnames_Number(const char* name) {
  if (name == nullptr) return 0;
  const std::string text(name);
  if (text.size() < 5 || text.back() != ':') return 0;
  for (int i = 0; i < 3; ++i) {
    if ((text[i] & ~0x20) != "COM"[i]) return 0;
  }
  const std::string digits = text.substr(3, text.size() - 4);
  if (digits.empty() || digits.size() > 3 || digits[0] == '0') return 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
  }
  const int number = std::atoi(digits.c_str());
  return number <= kMaxComNumber ? number : 0;
}
