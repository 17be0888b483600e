// A wake event: a flag one thread or process sets and a waiter clears, so that a wait on other
// things (a line's device, a socket) ends when something else changed. On Linux it is an eventfd,
// which poll(2) waits on beside other descriptors and which processes that share it all see.
#pragma once

#include <cstdint>

using HostWake = intptr_t;
constexpr HostWake kNoHostWake = -1;

// A new wake event, not set; kNoHostWake when none can be made.
HostWake hostwake_Make();
// Sets the event; setting one that is set already changes nothing.
void hostwake_Signal(HostWake wake);
// Clears the event without waiting.
void hostwake_Clear(HostWake wake);
void hostwake_Close(HostWake wake);
