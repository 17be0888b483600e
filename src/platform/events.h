// Auto-reset events, named or not, in the manner of CreateEventW: creating an event whose name
// is already open opens the same event. A handle is a positive number (never 0, which means
// "no event"); on POSIX it is an eventfd that an application may poll for readability.
#pragma once

#include <cstdint>

#include "BrixSDK_CE.h"

constexpr KOR_HANDLE kNoEvent = 0;
constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

// Creates the event of that name, or opens it when it is open already (name nullptr: a new
// unnamed event). Initially not signalled. Returns kNoEvent on failure.
KOR_HANDLE platform_CreateEvent(const KOR_WCHAR* name);
// Signals the event; one wait then returns and resets it. Setting a signalled event again
// changes nothing.
bool platform_SetEvent(KOR_HANDLE event);
// Signals the event of that name if some handle has it open; false when none has.
bool platform_SetNamedEvent(const KOR_WCHAR* name);
// Closes one handle; the event ends with its last handle.
bool platform_CloseEvent(KOR_HANDLE event);
// Makes the event of that name the event descriptor given (duplicated here), kept under its name
// while no handle is open, as a kernel object that another process holds stays (POSIX only: a
// served virtual controller's events, shared between processes). False when it cannot be.
bool platform_ShareNamedEvent(const KOR_WCHAR* name, int descriptor);
// For the library's early unload: forgets every named event and closes what the library held
// for them. Handles the application still holds keep working as unnamed events.
void platform_ReleaseEvents();

enum class WaitResult { kSignalled, kTimeout, kFailed };

// Waits until the event is signalled (and resets it) or the time runs out.
WaitResult platform_WaitEvent(KOR_HANDLE event, uint32_t milliseconds);

// Waits until one of count events is signalled, resets that one and stores its position in
// *which. The lowest position wins when several are signalled. kFailed when a handle is not
// usable (for example closed).
WaitResult platform_WaitEvents(const KOR_HANDLE* events, int count, uint32_t milliseconds,
                               int* which);
