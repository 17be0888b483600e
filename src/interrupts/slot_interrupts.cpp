// The exported slot interrupt functions: trigger type, event, priority, enable, acknowledge,
// registration. Slots outside 0..7 (after cutting to 8 bits) are refused without touching a
// table or a register.
#include <atomic>
#include <utility>

#include "BrixSDK_CE.h"
#include "hw/slot_address.h"
#include "interrupts/interrupt_registers.h"
#include "interrupts/service_thread.h"
#include "interrupts/slot_table.h"
#include "platform/events.h"
#include "platform/kernel.h"
#include "platform/threads.h"

namespace {

constexpr int32_t kTriggerTypes = 3;
// Registration returns after this pause, so that the new service thread has reached its wait
// for the slot's event before the caller enables the interrupt.
constexpr uint32_t kRegistrationSettleMs = 10;

// "KOR_EVENT_SLOT0" .. "KOR_EVENT_SLOT7".
constexpr char kEventNamePrefix[] = "KOR_EVENT_SLOT";

void slotEventName(int32_t slot, KOR_WCHAR* name) {
  int length = 0;
  for (const char* c = kEventNamePrefix; *c != '\0'; ++c) name[length++] = *c;
  name[length++] = static_cast<KOR_WCHAR>('0' + (slot & 0xFF));
  name[length] = 0;
}

// Opens the slot's named event into its entry (also when that fails, leaving it empty).
bool openSlotEvent(SlotEntry& entry, int32_t slot) {
  KOR_WCHAR name[sizeof kEventNamePrefix + 1];
  slotEventName(slot, name);
  const KOR_HANDLE event = platform_CreateEvent(name);
  entry.event.store(event);
  if (event == kNoEvent) {
    kor_SetLastError(KOR_ERR_INTR_CREATE_EVENT);
    return false;
  }
  return true;
}

// Set by interrupt_StopAll: from then on no service thread starts.
std::atomic<bool> gClosing{false};

// Starts the slot's service thread; nullptr once the library is closing. The first start has
// the process exit stop the threads before the exit handlers registered at load (the virtual
// controller's, which completes its memory files) run.
ServiceThread* startService(int32_t slot) {
  if (gClosing.load()) return nullptr;
  platform_StopThreadsAtExit(interrupt_StopAll);
  return service_Start(slot);
}

// What an ended registration held, to release outside the slot's lock: a callback that is
// running may itself call into the slot.
struct EndedRegistration {
  ServiceThread* service;
  KOR_HANDLE event;
};

// Requires the slot's lock. Empties the callback, thread and event entries.
EndedRegistration endRegistration(SlotEntry& entry) {
  entry.callback.store(nullptr);
  return {std::exchange(entry.service, nullptr), entry.event.exchange(kNoEvent)};
}

// Stops the thread (waiting for a running callback), then closes the event.
void release(const EndedRegistration& ended) {
  if (ended.service != nullptr) {
    service_Stop(ended.service, ended.event);
  } else if (ended.event != kNoEvent) {
    platform_CloseEvent(ended.event);
  }
}

}  // namespace

void interrupt_StopAll() {
  gClosing.store(true);
  for (int32_t slot = 0; slot < kSlotCount; ++slot) {
    SlotEntry& entry = *interrupt_Slot(slot);
    EndedRegistration ended{nullptr, kNoEvent};
    {
      PlatformLockGuard guard(entry.lock);
      // A slot that the application serves itself keeps its event: the application owns it.
      if (entry.callback.load() != nullptr) ended = endRegistration(entry);
    }
    release(ended);
  }
  platform_AwaitDetachedThreads();
}

void kor_SetTriggerType(int32_t slot, int32_t type) {
  SlotEntry* entry = interrupt_Slot(slot);
  if (entry == nullptr) return;
  entry->triggerType.store(type >= 0 && type < kTriggerTypes ? type : 0);
}

int32_t kor_SetSlotInterruptPriority(int32_t slot, int32_t priority) {
  SlotEntry* entry = interrupt_Slot(slot);
  if (entry == nullptr || priority < kPriorityHighest || priority > kPriorityLowest) return 0;
  PlatformLockGuard guard(entry->lock);
  entry->priority.store(priority);
  service_Wake(entry->service);
  return 1;
}

KOR_HANDLE kor_GetSlotInterruptEvent(int32_t slot) {
  SlotEntry* entry = interrupt_Slot(slot);
  return entry == nullptr ? kNoEvent : entry->event.load();
}

void kor_SetSlotInterruptEvent(int32_t slot, KOR_HANDLE event) {
  SlotEntry* entry = interrupt_Slot(slot);
  if (entry == nullptr) return;
  PlatformLockGuard guard(entry->lock);
  entry->event.store(event);
  service_Wake(entry->service);
}

int32_t kor_InterruptInitialize(int32_t slot) {
  SlotEntry* entry = interrupt_Slot(slot);
  if (entry == nullptr) return 0;
  PlatformLockGuard guard(entry->lock);
  const bool opened = openSlotEvent(*entry, slot);
  service_Wake(entry->service);
  return opened ? 1 : 0;
}

void kor_InterruptDone(int32_t slot) {
  SlotEntry* entry = interrupt_Slot(slot);
  if (entry == nullptr) return;
  interrupt_Acknowledge(slot, entry->triggerType.load());
}

void kor_EnableSlotInterrupt(int32_t slot, int32_t enable) {
  SlotEntry* entry = interrupt_Slot(slot);
  if (entry == nullptr) return;
  if (enable != 0) {
    interrupt_Enable(slot, entry->triggerType.load());
  } else {
    interrupt_Disable(slot, entry->triggerType.load());
  }
}

int32_t kor_RegisterSlotInterrupt(int32_t slot, KOR_SLOT_CALLBACK callback) {
  SlotEntry* entry = interrupt_Slot(slot);
  // A null callback would leave a thread and an event that no unregistration could end.
  if (entry == nullptr || callback == nullptr) return 0;
  {
    PlatformLockGuard guard(entry->lock);
    if (entry->callback.load() != nullptr) {
      kor_SetLastError(KOR_ERR_SLOT_REGISTERED);
      return 0;
    }
    // From here on the slot counts as registered, also if a later step fails.
    entry->callback.store(callback);
    if (!openSlotEvent(*entry, slot)) return 0;
    entry->service = startService(slot);
    if (entry->service == nullptr) return 0;
  }
  platform_Sleep(kRegistrationSettleMs);
  return 1;
}

int32_t kor_UnregisterSlotInterrupt(int32_t slot) {
  SlotEntry* entry = interrupt_Slot(slot);
  if (entry == nullptr) return 0;
  EndedRegistration ended{nullptr, kNoEvent};
  {
    PlatformLockGuard guard(entry->lock);
    if (entry->callback.load() == nullptr) {
      kor_SetLastError(KOR_ERR_SLOT_NOT_REGISTERED);
      return 0;
    }
    interrupt_Disable(slot, entry->triggerType.load());
    ended = endRegistration(*entry);
  }
  release(ended);
  return 1;
}
