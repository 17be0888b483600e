// The library's process attach and detach. Attach creates the memory locks and the empty port
// table; detach stops the slot service threads, whose callbacks may still use both, then
// releases them in the reverse order.
#include "uart/library_entry.h"

#include "interrupts/slot_table.h"
#include "memory/memory_locks.h"
#include "uart/port_table.h"

void library_ProcessAttach() {
  memorylocks_Create();
  porttable_Create();
}

void library_ProcessDetach() {
  interrupt_StopAll();
  porttable_Release();
  memorylocks_Delete();
}
