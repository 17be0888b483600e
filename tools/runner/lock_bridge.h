// The library's system-wide hardware locks, seen from the runner: on a controller each is an
// flock of /run/BrixSDK_CE/NAME.lock, which only the processes of that system see. While a
// process under the runner takes one, the runner also holds the same lock of the virtual
// controller, which every process attached to a served controller takes (brixsim_LockHardware),
// so that a program under the runner and attached programs never interleave their sequences.
// The program's flock calls stop it (the system-call filter of port_rights.h): the runner takes
// the controller's lock at the call, before the flock itself runs, and looks at the call's
// result at its return.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <utility>

struct TracedPortBus;

// The hardware number of a lock file's path (/run/BrixSDK_CE/BrixSDK_CE.eeprom.lock: the
// EEPROM's), nullopt for any other path.
std::optional<int> lockbridge_HardwareOf(const std::string& path);

class LockBridge {
 public:
  explicit LockBridge(const TracedPortBus& bus) : bus_(bus) {}
  // The thread stopped at an flock call: when it asks for a lock there, it is to go on to the
  // call's return (PTRACE_SYSCALL: Asking) and OnReturn.
  void OnCall(pid_t thread);
  void OnReturn(pid_t thread);
  // True from OnCall's true to OnReturn: every restart of the thread must be PTRACE_SYSCALL.
  bool Asking(pid_t thread) const { return asking_.count(thread) != 0; }
  // The thread ended, or the process executed another program (pid its process): whatever it
  // held or asked for is given back, as the system gives back its flocks then.
  void Ended(pid_t pid);

 private:
  // The first of the runner's processes to ask takes the controller's lock, waiting while an
  // attached process holds it; the others of the runner's wait in their flock for the one
  // holding it. The last to give it back gives the controller's back.
  void Change(pid_t process, int hardware, int by);

  const TracedPortBus& bus_;
  std::map<std::pair<pid_t, int>, int> held_;      // (process, hardware): asks not given back
  std::map<int, int> holders_;                     // hardware: asks of all processes
  std::map<pid_t, std::pair<pid_t, int>> asking_;  // thread: its process and the hardware
};
