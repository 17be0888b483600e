// Threads of the library (the slot interrupt service threads). A thread is never ended by
// force: its procedure returns, and the creator joins it or lets it release itself. A thread
// sets its own priority with platform_SetThreadPriority (platform/kernel.h).
#pragma once

struct PlatformThread;

using ThreadProcedure = void (*)(void* argument);

// Starts procedure(argument) at once on a new thread with default attributes; nullptr when the
// thread cannot be started.
PlatformThread* platform_CreateThread(ThreadProcedure procedure, void* argument);
// Waits for the thread's procedure to return and releases the handle. Must not be called by the
// thread itself.
void platform_JoinThread(PlatformThread* thread);
// Releases the handle without waiting; the thread's resources go when it ends.
void platform_DetachThread(PlatformThread* thread);
// True when called on the given thread.
bool platform_IsCurrentThread(const PlatformThread* thread);
