// Events as eventfds. The counter of an eventfd is the signalled state: a set adds to it, a
// successful wait reads it back to 0 (auto-reset). Named events live in a process-wide registry
// that keeps one descriptor of its own per name; every handle is a duplicate of it, so all
// handles of one name share one counter, and the registry can set the event by name.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <map>
#include <mutex>
#include <string>

#include "platform/events.h"
#include "platform/fault_injection.h"
#include "platform/kernel.h"
#include "platform/lasting.h"

namespace {

constexpr int kLowestHandle = 1;  // 0 means "no event" to callers
constexpr int kMaxWaitHandles = 8;

struct NamedEvent {
  int fd = -1;  // the registry's own descriptor
  int handles = 0;
  bool shared = false;  // another process's event: stays while no handle is open
};

struct Registry {
  PlatformLock lock;
  std::map<std::u16string, NamedEvent> byName;
  std::map<int, std::u16string> nameOfHandle;
};

// Never destroyed by static destruction, so that a service thread still running at exit never
// meets a dead registry; an early unload releases it.
Lasting<Registry>& lastingRegistry() {
  static Lasting<Registry> instance;
  return instance;
}

Registry& registry() {
  return *lastingRegistry();
}

// Moves fd above 0 if the system handed out descriptor 0 (closed stdin).
int avoidZero(int fd) {
  if (fd != 0) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, kLowestHandle);
  close(fd);
  return moved;
}

int newEventFd() {
  return avoidZero(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
}

int duplicate(int fd) {
  return fcntl(fd, F_DUPFD_CLOEXEC, kLowestHandle);
}

bool signal(int fd) {
  const uint64_t one = 1;
  ssize_t written;
  do {
    written = write(fd, &one, sizeof one);
  } while (written < 0 && errno == EINTR);
  // EAGAIN means the counter is saturated: the event is signalled anyway.
  return written == static_cast<ssize_t>(sizeof one) || (written < 0 && errno == EAGAIN);
}

enum class Take { kTaken, kTakenByOther, kBroken };

// Resets the event. Anything but an eventfd counter (a descriptor that reads otherwise) is
// broken, so that a wait on it fails instead of spinning.
Take consume(int fd) {
  uint64_t count = 0;
  ssize_t got;
  do {
    got = read(fd, &count, sizeof count);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof count)) return Take::kTaken;
  return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? Take::kTakenByOther : Take::kBroken;
}

int64_t nowMillis() {
  return platform_MonotonicNs() / 1000000;
}

// Milliseconds left until deadline for poll (-1 forever).
int pollTimeout(uint32_t milliseconds, int64_t deadline) {
  if (milliseconds == kWaitForever) return -1;
  const int64_t left = deadline - nowMillis();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Drops the registry's record of a handle of a named event (if it is one); the event ends with
// its last handle. Also called for every new descriptor: a number still on record was closed
// behind the registry's back (close() instead of platform_CloseEvent) and is being reused.
void forgetHandle(Registry& reg, int handle) {
  auto named = reg.nameOfHandle.find(handle);
  if (named == reg.nameOfHandle.end()) return;
  auto entry = reg.byName.find(named->second);
  if (--entry->second.handles == 0 && !entry->second.shared) {
    close(entry->second.fd);
    reg.byName.erase(entry);
  }
  reg.nameOfHandle.erase(named);
}

}  // namespace

KOR_HANDLE platform_CreateEvent(const KOR_WCHAR* name) {
  if (fault_Hit(Fault::kEventCreate)) return kNoEvent;
  Registry& reg = registry();
  std::lock_guard<PlatformLock> guard(reg.lock);
  if (name == nullptr) {
    const int fd = newEventFd();
    if (fd < 0) return kNoEvent;
    forgetHandle(reg, fd);
    return fd;
  }
  const std::u16string key(reinterpret_cast<const char16_t*>(name));
  auto found = reg.byName.find(key);
  if (found == reg.byName.end()) {
    const int fd = newEventFd();
    if (fd < 0) return kNoEvent;
    forgetHandle(reg, fd);
    found = reg.byName.emplace(key, NamedEvent{fd, 0}).first;
  }
  // A shared event that no handle here had open starts unsignalled, as a new event does: a
  // signal left from before was for a waiter that has gone.
  if (found->second.shared && found->second.handles == 0) (void)consume(found->second.fd);
  const int handle = duplicate(found->second.fd);
  if (handle < 0) {
    if (found->second.handles == 0) {
      close(found->second.fd);
      reg.byName.erase(found);
    }
    return kNoEvent;
  }
  ++found->second.handles;  // first, so that dropping a stale record cannot end this event
  forgetHandle(reg, handle);
  reg.nameOfHandle[handle] = key;
  return handle;
}

bool platform_SetEvent(KOR_HANDLE event) {
  return event > 0 && event <= INT_MAX && signal(static_cast<int>(event));
}

bool platform_SetNamedEvent(const KOR_WCHAR* name) {
  if (name == nullptr) return false;
  Registry& reg = registry();
  std::lock_guard<PlatformLock> guard(reg.lock);
  auto found = reg.byName.find(std::u16string(reinterpret_cast<const char16_t*>(name)));
  return found != reg.byName.end() && signal(found->second.fd);
}

bool platform_ShareNamedEvent(const KOR_WCHAR* name, int descriptor) {
  if (name == nullptr) return false;
  const int fd = duplicate(descriptor);
  if (fd < 0) return false;
  Registry& reg = registry();
  std::lock_guard<PlatformLock> guard(reg.lock);
  forgetHandle(reg, fd);
  NamedEvent& event = reg.byName[std::u16string(reinterpret_cast<const char16_t*>(name))];
  // Handles open already keep the event they have; new ones get the shared one.
  if (event.fd >= 0) close(event.fd);
  event.fd = fd;
  event.shared = true;
  return true;
}

void platform_ReleaseEvents() {
  for (const auto& [name, named] : registry().byName) close(named.fd);
  lastingRegistry().Destroy();
}

bool platform_CloseEvent(KOR_HANDLE event) {
  if (event <= 0 || event > INT_MAX) return false;
  const int fd = static_cast<int>(event);
  Registry& reg = registry();
  std::lock_guard<PlatformLock> guard(reg.lock);
  forgetHandle(reg, fd);
  // Closed under the lock, so the number cannot be reused before the registry forgot it.
  return close(fd) == 0;
}

WaitResult platform_WaitEvent(KOR_HANDLE event, uint32_t milliseconds) {
  int which = 0;
  return platform_WaitEvents(&event, 1, milliseconds, &which);
}

WaitResult platform_WaitEvents(const KOR_HANDLE* events, int count, uint32_t milliseconds,
                               int* which) {
  if (events == nullptr || which == nullptr || count < 1 || count > kMaxWaitHandles) {
    return WaitResult::kFailed;
  }
  pollfd fds[kMaxWaitHandles];
  for (int i = 0; i < count; ++i) {
    if (events[i] <= 0 || events[i] > INT_MAX) return WaitResult::kFailed;
    fds[i] = pollfd{static_cast<int>(events[i]), POLLIN, 0};
  }
  const int64_t deadline = nowMillis() + (milliseconds == kWaitForever ? 0 : milliseconds);
  for (;;) {
    const int ready = poll(fds, static_cast<nfds_t>(count), pollTimeout(milliseconds, deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return WaitResult::kFailed;
    if (ready == 0) return WaitResult::kTimeout;
    for (int i = 0; i < count; ++i) {
      if ((fds[i].revents & (POLLNVAL | POLLERR)) != 0) return WaitResult::kFailed;
      if ((fds[i].revents & POLLIN) == 0) continue;
      const Take take = consume(fds[i].fd);
      if (take == Take::kBroken) return WaitResult::kFailed;
      if (take == Take::kTaken) {
        *which = i;
        return WaitResult::kSignalled;
      }
    }
    // Another waiter reset the event first: wait again.
  }
}
