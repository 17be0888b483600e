// The exported slot interrupt functions: trigger type, event, priority, enable, acknowledge,
// registration. Slots outside 0..7 (after cutting to 8 bits) are refused without touching a
// table or a register.
#include <utility>

#include "BrixSDK_CE.h"
#include "hw/slot_address.h"
#include "interrupts/interrupt_registers.h"
#include "interrupts/service_thread.h"
#include "interrupts/slot_table.h"
#include "platform/events.h"
#include "platform/kernel.h"

namespace {

constexpr int32_t kTriggerTypes = 3;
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

// The library's detach stops them first; this catches a static destruction that runs before it.
struct StopAtUnload {
  ~StopAtUnload() { interrupt_StopAll(); }
} gStopAtUnload;

}  // namespace

void interrupt_StopAll() {
  for (int32_t slot = 0; slot < kSlotCount; ++slot) {
    SlotEntry& entry = *interrupt_Slot(slot);
    ServiceThread* service = nullptr;
    {
      PlatformLockGuard guard(entry.lock);
      service = std::exchange(entry.service, nullptr);
    }
    if (service != nullptr) service_Stop(service, kNoEvent);
  }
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
    entry->service = service_Start(slot);
    if (entry->service == nullptr) return 0;
  }
  platform_Sleep(kRegistrationSettleMs);
  return 1;
}

int32_t kor_UnregisterSlotInterrupt(int32_t slot) {
  SlotEntry* entry = interrupt_Slot(slot);
  if (entry == nullptr) return 0;
  ServiceThread* service = nullptr;
  KOR_HANDLE event = kNoEvent;
  {
    PlatformLockGuard guard(entry->lock);
    if (entry->callback.load() == nullptr) {
      kor_SetLastError(KOR_ERR_SLOT_NOT_REGISTERED);
      return 0;
    }
    interrupt_Disable(slot, entry->triggerType.load());
    service = std::exchange(entry->service, nullptr);
    event = entry->event.exchange(kNoEvent);
    entry->callback.store(nullptr);
  }
  // Outside the lock: a callback that is running may itself call into this slot.
  if (service != nullptr) {
    service_Stop(service, event);
  } else if (event != kNoEvent) {
    platform_CloseEvent(event);
  }
  return 1;
}
