// The port table: a doubly linked list of records in order of opening, searched from the
// oldest record.
#include "uart/port_table.h"

#include <cstring>
#include <new>

#include "platform/fault_injection.h"
#include "platform/kernel.h"

namespace {

struct PortRecord {
  PortRecord* next = nullptr;  // opened after this one
  PortRecord* previous = nullptr;
  KOR_HANDLE handle = 0;
  PortFraming framing;
};

struct PortTable {
  PlatformLock lock;
  PortRecord* first = nullptr;  // oldest
  PortRecord* last = nullptr;   // newest
};

// Created at process attach; null before and after, when every operation finds no record.
PortTable* gTable = nullptr;

// Requires the table's lock.
PortRecord* findRecord(PortTable& table, KOR_HANDLE port) {
  for (PortRecord* record = table.first; record != nullptr; record = record->next) {
    if (record->handle == port) return record;
  }
  return nullptr;
}

// Runs change on the first record of port under the lock; false when there is none.
template <typename Change>
bool withRecord(KOR_HANDLE port, Change change) {
  if (gTable == nullptr) return false;
  PlatformLockGuard guard(gTable->lock);
  PortRecord* record = findRecord(*gTable, port);
  if (record == nullptr) return false;
  change(*record);
  return true;
}

}  // namespace

void porttable_Create() {
  if (gTable == nullptr) gTable = new (std::nothrow) PortTable;
}

void porttable_Release() {
  if (gTable == nullptr) return;
  for (PortRecord* record = gTable->first; record != nullptr;) {
    PortRecord* next = record->next;
    delete record;
    record = next;
  }
  delete gTable;
  gTable = nullptr;
}

bool porttable_Add(KOR_HANDLE port) {
  if (gTable == nullptr) return false;
  PortRecord* record = fault_Hit(Fault::kAllocation) ? nullptr : new (std::nothrow) PortRecord;
  if (record == nullptr) return false;
  record->handle = port;
  PlatformLockGuard guard(gTable->lock);
  record->previous = gTable->last;
  if (gTable->last != nullptr) {
    gTable->last->next = record;
  } else {
    gTable->first = record;
  }
  gTable->last = record;
  return true;
}

bool porttable_Remove(KOR_HANDLE port) {
  if (gTable == nullptr) return false;
  PortRecord* record = nullptr;
  {
    PlatformLockGuard guard(gTable->lock);
    record = findRecord(*gTable, port);
    if (record == nullptr) return false;
    if (record->previous != nullptr) {
      record->previous->next = record->next;
    } else {
      gTable->first = record->next;
    }
    if (record->next != nullptr) {
      record->next->previous = record->previous;
    } else {
      gTable->last = record->previous;
    }
  }
  delete record;
  return true;
}

bool porttable_Find(KOR_HANDLE port, PortFraming* framing) {
  return withRecord(port, [framing](PortRecord& record) { *framing = record.framing; });
}

bool porttable_SetTerminator(KOR_HANDLE port, const char* terminator) {
  const size_t length = terminator == nullptr ? 0 : strnlen(terminator, kTerminatorMaxLength);
  return withRecord(port, [terminator, length](PortRecord& record) {
    if (length > 0) std::memcpy(record.framing.terminator, terminator, length);
    record.framing.terminator[length] = '\0';
  });
}

bool porttable_SetChecksumFlag(KOR_HANDLE port, int32_t flag) {
  return withRecord(port, [flag](PortRecord& record) { record.framing.checksumFlag = flag; });
}
