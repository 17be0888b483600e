// The COM-name registry (no OS call of its own): a small table under one lock. It is never
// destroyed, so the virtual controller may still unregister its lines while the process exits.
#include "platform/com_names.h"

#include <map>

#include "platform/kernel.h"

namespace {

struct ComName {
  std::string path;
  ComSettingsObserver observer = nullptr;
};

struct Registry {
  PlatformLock lock;
  std::map<int, ComName> names;
};

Registry& registry() {
  static Registry* const instance = new Registry;
  return *instance;
}

}  // namespace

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

bool comnames_Lookup(int number, std::string* path) {
  Registry& r = registry();
  PlatformLockGuard guard(r.lock);
  auto found = r.names.find(number);
  if (found == r.names.end()) return false;
  *path = found->second.path;
  return true;
}

ComSettingsObserver comnames_Observer(int number) {
  Registry& r = registry();
  PlatformLockGuard guard(r.lock);
  auto found = r.names.find(number);
  return found == r.names.end() ? nullptr : found->second.observer;
}

std::vector<std::pair<int, std::string>> comnames_List() {
  Registry& r = registry();
  PlatformLockGuard guard(r.lock);
  std::vector<std::pair<int, std::string>> list;
  for (const auto& [number, name] : r.names) list.emplace_back(number, name.path);
  return list;
}
