// The library's process attach and detach. Attach creates the empty port table; detach stops
// the slot service threads, whose callbacks may still use it, takes its hooks back from the
// virtual controller, then releases the tables in the reverse order.
#include "uart/library_entry.h"

#include "errors/last_error.h"
#include "hw/port_bus.h"
#include "interrupts/slot_table.h"
#include "platform/com_names.h"
#include "platform/events.h"
#include "platform/message_queue.h"
#include "platform/serial_device.h"
#include "uart/port_table.h"

void library_ProcessAttach() {
  porttable_Create();
}

void library_ProcessDetach() {
  // First: the slots' service threads and what they hold, since their callbacks may use all
  // that follows.
  interrupt_StopAll();
  portbus_Release();
  comnames_Release();
  platform_ReleaseEvents();
  porttable_Release();
  serial_ReleaseAll();
  windowprocs_Release();
  lasterror_Release();
}
