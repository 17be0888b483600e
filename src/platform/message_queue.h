// The calling thread's message queue, in the shape of the Win32 message loop: peek with removal,
// translate, dispatch to the window procedure of the message's window. On a host the queue is
// kept by this layer; tests and applications post to it with platform_PostMessage and register
// window procedures with platform_RegisterWindowProc.
#pragma once

#include <cstdint>

constexpr uint32_t kMessageQuit = 0x0012;  // WM_QUIT

struct PlatformMessage {
  uintptr_t window = 0;  // 0: a thread message, dispatched to no window
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
};

using WindowProc = intptr_t (*)(uintptr_t window, uint32_t message, uintptr_t wParam,
                                intptr_t lParam);

// Makes proc the window procedure of window (nullptr: forgets it). Process-wide.
void platform_RegisterWindowProc(uintptr_t window, WindowProc proc);
// The registered procedure of window, or nullptr; the lookup holds no lock afterwards, so a
// procedure may register or post in turn.
WindowProc windowprocs_Find(uintptr_t window);
// For the library's early unload: forgets every window procedure.
void windowprocs_Release();
// Appends a message to the calling thread's queue.
void platform_PostMessage(const PlatformMessage& message);
// Takes the oldest message of the calling thread's queue into *out; false when it is empty.
bool platform_PeekMessage(PlatformMessage* out);
// Keyboard translation; a host has no keyboard messages, so nothing is generated.
void platform_TranslateMessage(const PlatformMessage& message);
// Calls the window procedure of the message's window; 0 when it has none.
intptr_t platform_DispatchMessage(const PlatformMessage& message);
