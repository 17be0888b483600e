// Threads of the library (the slot interrupt service threads). A thread is never ended by
// force: its procedure returns, and the creator joins it or detaches it.
//
// No thread may run on in the library's code once the library is unloaded. Where the unload
// runs under the loader lock and so cannot wait for a thread (Windows), every thread holds a
// reference to the library from its start until it has left the library's code: the library
// stays loaded while one of its threads lives, and its unload finds none to wait for. Elsewhere
// (POSIX) the unload ends the threads first: it joins the joinable ones and waits for the
// detached ones with platform_AwaitDetachedThreads.
#pragma once

#include <cstdint>

struct PlatformThread;

using ThreadProcedure = void (*)(void* argument);

// Starts procedure(argument) at once on a new thread with default attributes; nullptr when the
// thread cannot be started.
PlatformThread* platform_CreateThread(ThreadProcedure procedure, void* argument);
// Waits for the thread's procedure to return and releases the handle; true then. False when the
// stop at exit ran out of time first (platform_StopThreadsAtExit): the thread runs on until the
// process ends, and the handle and whatever the thread uses must be left to it. Must not be
// called by the thread itself.
bool platform_JoinThread(PlatformThread* thread);
// Releases the handle without waiting; the thread's resources go when it ends.
void platform_DetachThread(PlatformThread* thread);
// True when called on the given thread.
bool platform_IsCurrentThread(const PlatformThread* thread);
// Waits until every detached thread other than the caller has left the library's code, for an
// unload or an exit (there up to the stop's time limit). Does nothing where threads keep the
// library loaded (Windows).
void platform_AwaitDetachedThreads();
// How long the stop at exit waits in all for threads to end before it lets the process end
// with them still running, as the system's forced end of threads at exit would.
constexpr uint32_t kExitWaitMs = 1000;
// Has stop run at process exit, before the exit handlers registered until now and while other
// threads still run (POSIX; in a shared library it also runs at the library's unload, after
// the detach). Its waits for threads (platform_JoinThread, platform_AwaitDetachedThreads) end
// kExitWaitMs after the exit began. Only the first call registers.
// Windows ends every other thread itself before a library learns of the exit, so there is
// nothing to stop there and nothing is registered.
void platform_StopThreadsAtExit(void (*stop)());
