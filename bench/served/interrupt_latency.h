// From raising a slot interrupt to the callback of the program that registered for it. The
// listening program writes the CLOCK_MONOTONIC time of each callback to a pipe; the raising side
// takes the time just before it raises and reads the callback's time back.
#pragma once

#include <string>
#include <vector>

constexpr int kLatencySlot = 4;

// The listening program: registers a callback for kLatencySlot (trigger type 0) that writes each
// call's time to timesFd, enables the slot and writes a ready mark. Throws std::runtime_error
// when the registration fails.
void latency_Listen(int timesFd);
// Unregisters the callback (which disables the slot).
void latency_StopListening();

// The raising side: waits for the listener's ready mark on timesFd. Throws std::runtime_error
// when it does not come.
void latency_AwaitListener(int timesFd);

// The raising side, once the listener is ready. Each raises count interrupts, one at a time: it
// waits for the slot to be armed, raises, and waits for the callback's time. The latencies in us;
// throws std::runtime_error when a callback does not come.
// Raises through brixsim_RaiseInterrupt in this process.
std::vector<double> latency_RaiseByApi(int timesFd, int count);

// Raises by running brix (command: its words before the slot, e.g. brix --attach NAME irq
// raise) once a sample; toolRuns gets how long each brix run took from start to exit, in us.
std::vector<double> latency_RaiseByTool(int timesFd, int count,
                                        const std::vector<std::string>& command,
                                        std::vector<double>* toolRuns);
