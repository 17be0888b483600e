// The calling thread's own queue of posted messages (for the library's own windows on Windows,
// for every message on POSIX). The queue exists only while it holds messages: a thread-local
// object with a destructor would keep the library loaded after its dlclose for as long as the
// thread lives. Messages a thread leaves when it ends are lost, as its system queue's would be.
#pragma once

#include "platform/message_queue.h"

void threadqueue_Push(const PlatformMessage& message);
// Takes the oldest message; false when the queue is empty.
bool threadqueue_Pop(PlatformMessage* out);
