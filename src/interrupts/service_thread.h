// The service thread of a registered slot: waits for the slot's event, calls the slot's
// callback and acknowledges when the callback asks for it. It is stopped at its next wait,
// never in the middle of a callback. Callbacks of one slot never overlap: a thread of a new
// registration calls back only once the callback of an ended one has returned.
#pragma once

#include <cstdint>

#include "BrixSDK_CE.h"

struct ServiceThread;

// Starts the service thread of slot (valid); nullptr when it cannot be started.
ServiceThread* service_Start(int32_t slot);
// Makes the thread read its slot's event and priority anew at once.
void service_Wake(ServiceThread* service);
// Ends the thread and then closes event (kNoEvent: none). Called from another thread, it waits
// for a callback that is running to return (at exit no longer than the exit's wait: a callback
// still at work then keeps its thread and event until the process ends). Called by the thread
// itself (a callback that unregisters its own slot), it returns at once: the thread
// acknowledges nothing more, closes event and ends when the callback returns, detached
// (platform_AwaitDetachedThreads waits for it at unload and exit).
void service_Stop(ServiceThread* service, KOR_HANDLE event);
