// The parts of the benchmark that run attached to the served controller, each in a process of
// its own: this program started again with BRIX_SIM_ATTACH set, since the library chooses its
// controller when it loads. Each prints its figures (figures.h) on stdout.
#pragma once

// Descriptors a role finds open: the listener writes the callbacks' times to kTimesFd and ends
// at the end of kEndFd; the raiser reads the times from kTimesFd and holds kEndFd's other end.
constexpr int kTimesFd = 3;
constexpr int kEndFd = 4;

constexpr int kApiRaises = 2000;
constexpr int kToolRaises = 20;

// The port and EEPROM costs on the served controller.
int roles_Ports();
// Takes the interrupts of the latency slot until the raiser ends.
int roles_Listener();
// Raises the interrupts: kApiRaises through the API, then kToolRaises by running brix.
int roles_Raiser();
