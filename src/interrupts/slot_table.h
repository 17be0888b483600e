// The per-slot tables of the slot interrupt service, one entry per slot 0..7. Entries are read
// by the service threads while application threads change them, so every field a service
// thread reads is atomic; changes of registration, event and priority are made under the
// slot's lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "BrixSDK_CE.h"
#include "platform/kernel.h"

struct ServiceThread;

struct SlotEntry {
  std::atomic<int32_t> triggerType{0};  // always 0, 1 or 2
  std::atomic<KOR_HANDLE> event{0};
  std::atomic<KOR_SLOT_CALLBACK> callback{nullptr};  // non-null: the slot is registered
  std::atomic<int> priority{kPriorityNormal};        // of the slot's service thread
  ServiceThread* service = nullptr;                  // guarded by lock
  PlatformLock lock;
};

// The entry of a slot, after cutting the number to its low 8 bits; nullptr for slots outside
// 0..7, which never reach the tables or the registers.
SlotEntry* interrupt_Slot(int32_t slot);
// Stops the service threads still registered (a running callback is waited for), so that none
// runs on in unloaded code or into freed tables. Registers are left alone; a second call finds
// nothing to stop.
void interrupt_StopAll();
// The slot's bit in the backplane's interrupt registers; slot must be valid.
uint8_t interrupt_SlotMask(int32_t slot);
