// The runner and its program take turns at every port access. On one CPU a turn is a switch of
// that CPU; across CPUs it is a wake-up of another one, which on a busy machine costs several
// times as much (bench_sim_run prints both kinds of stop).
#pragma once

// Keeps the calling thread, and the processes it starts from now on, on the CPU it runs on.
// Where that cannot be done, nothing changes but the speed.
void cpupin_ToCurrent();
