// What the program under the runner may do with ports: nothing. Called in the forked child before
// it executes the program, so it holds for the program and everything it starts.
#pragma once

// Takes CAP_SYS_RAWIO, and CAP_SYS_MODULE, CAP_SYS_BOOT and CAP_SYS_PTRACE (which reach the ports
// another way), from every capability set (the bounding set too, where this process may change
// it), forbids gaining privileges on exec, then checks that iopl() really fails. Then
// installs a filter that answers the program's iopl() and ioperm() with success without running
// them, so that the library goes on to execute its port instructions, which fault and which the
// runner serves; and it stops the program at every flock for the runner's tracer
// (SECCOMP_RET_TRACE: a process that is not traced would get ENOSYS). Returns nullptr, or what
// failed (a static text): the program must not run then. Only async-signal-safe calls: the child of
// a threaded process runs it.
const char* portrights_Withhold();
