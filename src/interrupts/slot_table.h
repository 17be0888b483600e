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
  // A callback of the slot is running, on whichever of its service threads: one of an ended
  // registration may still be at work when the next registration's thread is woken.
  std::atomic<bool> callbackRunning{false};
  ServiceThread* service = nullptr;  // guarded by lock
  PlatformLock lock;
};

// The entry of a slot, after cutting the number to its low 8 bits; nullptr for slots outside
// 0..7, which never reach the tables or the registers.
SlotEntry* interrupt_Slot(int32_t slot);
// For the library's unload and the process exit: ends every registration as unregistration
// does, but leaves the registers alone, waits for every service thread that is still at work
// (also one whose callback unregistered its own slot), and refuses to start service threads
// from then on, so that none runs on in unloaded code. At exit the wait lasts kExitWaitMs at
// most: a callback that has not returned by then runs on until the process ends, and the
// memory files keep what it wrote until the exit completed them. Never waits under the
// Windows loader lock: there a live service thread keeps the library loaded, so the unload
// finds none. A second call finds nothing to do.
void interrupt_StopAll();
// The slot's bit in the backplane's interrupt registers; slot must be valid.
uint8_t interrupt_SlotMask(int32_t slot);
