#include "interrupts/service_thread.h"

#include <atomic>
#include <new>

#include "interrupts/interrupt_registers.h"
#include "interrupts/slot_table.h"
#include "platform/events.h"
#include "platform/fault_injection.h"
#include "platform/kernel.h"
#include "platform/threads.h"

struct ServiceThread {
  int32_t slot = 0;
  KOR_HANDLE wake = kNoEvent;  // stop, re-read event and priority, or the callback turn is free
  std::atomic<bool> stopping{false};
  PlatformThread* thread = nullptr;
  // Set by the thread itself when its own callback unregistered the slot.
  bool releasesItself = false;
  KOR_HANDLE eventToClose = kNoEvent;
};

namespace {

void applyPriority(const SlotEntry& entry, int* applied) {
  const int priority = entry.priority.load();
  if (priority == *applied) return;
  platform_SetThreadPriority(priority);
  *applied = priority;
}

// True when the slot's event fired; false after a wake-up or when there is nothing to wait on.
bool waitForInterrupt(ServiceThread& service, const SlotEntry& entry) {
  const KOR_HANDLE handles[] = {service.wake, entry.event.load()};
  const int count = handles[1] == kNoEvent ? 1 : 2;
  int which = 0;
  switch (platform_WaitEvents(handles, count, kWaitForever, &which)) {
    case WaitResult::kSignalled:
      return which == 1;
    case WaitResult::kFailed:
      // The slot's event is not usable (for example closed by its owner): wait for a change
      // of the entry instead of spinning.
      if (platform_WaitEvent(service.wake, kWaitForever) == WaitResult::kFailed) {
        service.stopping.store(true);
      }
      return false;
    case WaitResult::kTimeout:
      return false;
  }
  return false;
}

// Claims the slot's callback turn, waiting while a callback of an ended registration still
// runs on another thread; false when this thread is stopped meanwhile.
bool takeCallbackTurn(ServiceThread& service, SlotEntry& entry) {
  for (;;) {
    bool idle = false;
    if (entry.callbackRunning.compare_exchange_strong(idle, true)) return true;
    if (platform_WaitEvent(service.wake, kWaitForever) == WaitResult::kFailed) {
      service.stopping.store(true);
    }
    if (service.stopping.load()) return false;
  }
}

// Frees the turn and wakes the slot's current service thread if that is another one: it may
// be waiting for the turn (takeCallbackTurn).
void releaseCallbackTurn(ServiceThread& service, SlotEntry& entry) {
  entry.callbackRunning.store(false);
  PlatformLockGuard guard(entry.lock);
  if (entry.service != &service) service_Wake(entry.service);
}

// Calls the slot's callback, read anew from the table, and acknowledges when it asks for it,
// unless the slot was unregistered meanwhile.
void callBack(ServiceThread& service, const SlotEntry& entry) {
  const KOR_SLOT_CALLBACK callback = entry.callback.load();
  if (callback != nullptr && callback() != 0 && !service.stopping.load()) {
    interrupt_Acknowledge(service.slot, entry.triggerType.load());
  }
}

void serviceMain(void* argument) {
  ServiceThread& service = *static_cast<ServiceThread*>(argument);
  SlotEntry& entry = *interrupt_Slot(service.slot);
  int applied = -1;
  while (!service.stopping.load()) {
    applyPriority(entry, &applied);
    if (!waitForInterrupt(service, entry) || service.stopping.load()) continue;
    if (!takeCallbackTurn(service, entry)) continue;
    if (!service.stopping.load()) callBack(service, entry);
    releaseCallbackTurn(service, entry);
  }
  if (service.releasesItself) {
    if (service.eventToClose != kNoEvent) platform_CloseEvent(service.eventToClose);
    platform_CloseEvent(service.wake);
    delete &service;
  }
}

}  // namespace

ServiceThread* service_Start(int32_t slot) {
  auto* service = fault_Hit(Fault::kAllocation) ? nullptr : new (std::nothrow) ServiceThread;
  if (service == nullptr) return nullptr;
  service->slot = slot;
  service->wake = platform_CreateEvent(nullptr);
  if (service->wake != kNoEvent) service->thread = platform_CreateThread(serviceMain, service);
  if (service->thread == nullptr) {
    if (service->wake != kNoEvent) platform_CloseEvent(service->wake);
    delete service;
    return nullptr;
  }
  return service;
}

void service_Wake(ServiceThread* service) {
  if (service != nullptr) platform_SetEvent(service->wake);
}

void service_Stop(ServiceThread* service, KOR_HANDLE event) {
  service->stopping.store(true);
  if (platform_IsCurrentThread(service->thread)) {
    service->releasesItself = true;
    service->eventToClose = event;
    platform_DetachThread(service->thread);
    return;
  }
  platform_SetEvent(service->wake);
  // A callback that outlasts the exit's wait keeps the thread, its events and its record.
  if (!platform_JoinThread(service->thread)) return;
  platform_CloseEvent(service->wake);
  delete service;
  if (event != kNoEvent) platform_CloseEvent(event);
}
