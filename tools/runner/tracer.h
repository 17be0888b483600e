// Runs a program under ptrace and serves the port instructions it and every process and thread it
// starts execute: without port rights each one faults, and the tracer performs it on a port bus,
// writes the result into the program's registers and lets the program go on after it. Any other
// fault reaches the program as it would without the tracer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Where the served accesses go, one byte at a time.
struct TracedPortBus {
  uint8_t (*in)(uint16_t port);
  void (*out)(uint16_t port, uint8_t value);
  // False for a port outside the bus's map: the access is refused with a fault.
  bool (*mapped)(uint16_t port);
  // True once the controller behind the bus has stopped (a served one whose server ended): every
  // access is refused then, and the refusal says so.
  bool (*stopped)();
  // The lock of a piece of hardware (brixsim_LockHardware's numbers), taken for the program's
  // own taking of the library's lock of it (lock_bridge.h), and given back.
  int (*lock)(int hardware);
  void (*unlock)(int hardware);
};

// Starts program (found on PATH when it has no '/') with arguments (argument 0 included) and the
// environment given, without port rights, on the CPU the caller runs on (cpu_pin.h: the caller
// stays there too), and serves it until it and every process it started have ended. Returns the
// program's wait status. Throws std::runtime_error when it cannot start.
int tracer_Run(const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment, const TracedPortBus& bus);
