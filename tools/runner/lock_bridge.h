// The library's system-wide hardware locks, seen from the runner: on a controller each is an
// flock of /run/BrixSDK_CE/NAME.lock, which only the processes of that system see. While a
// process under the runner takes one, the runner also holds the same lock of the virtual
// controller, which every process attached to a served controller takes (brixsim_LockHardware),
// so that a program under the runner and attached programs never interleave their sequences.
// The program's flock calls stop it (the system-call filter of port_rights.h): the runner has
// the controller's lock taken at the call, before the flock itself runs (the thread stays
// stopped until then, while the runner serves the others), and looks at the call's result at
// its return.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hw/port_bus.h"
#include "lock_takers.h"

// The hardware number of a lock file's path (/run/BrixSDK_CE/BrixSDK_CE.eeprom.lock: the
// EEPROM's), nullopt for any other path.
std::optional<int> lockbridge_HardwareOf(const std::string& path);

class LockBridge {
 public:
  // wake: the eventfd that says a lock of the controller has been taken (Granted).
  LockBridge(const TracedPortBus& bus, int wake) : takers_(bus, wake) {}
  // The thread stopped at an flock call: when it asks for a lock there, it is to go on to the
  // call's return (PTRACE_SYSCALL: Asking) and OnReturn. False while the controller's lock is
  // being taken: the thread stays stopped until Granted names it.
  bool OnCall(pid_t thread);
  void OnReturn(pid_t thread);
  // True from OnCall's true to OnReturn: every restart of the thread must be PTRACE_SYSCALL.
  bool Asking(pid_t thread) const { return asking_.count(thread) != 0; }
  // The thread ended, or the process executed another program (pid its process): whatever it
  // held or asked for is given back, as the system gives back its flocks then.
  void Ended(pid_t pid);
  // The threads that waited for a lock of the controller that has been taken since: they go on.
  std::vector<pid_t> Granted();
  // Every thread that waits for a lock of the controller gives up its ask: a signal came for the
  // program, which a waiting thread takes once its call ends (the tracer ends it with EINTR).
  std::vector<pid_t> GiveUpWaiting();

 private:
  // What the runner's processes ask of one piece of hardware.
  struct Hardware {
    int asks = 0;       // of all processes, not given back
    uint64_t take = 0;  // the number of the last take asked for
    bool taken = false;
    std::vector<pid_t> waiting;  // threads stopped until it is taken
  };
  // The first of the runner's processes to ask has the controller's lock taken, which waits
  // while an attached process holds it; the others of the runner's wait in their flock for the
  // one holding it. The last to give it back gives the controller's back.
  void Change(pid_t process, int hardware, int by);

  LockTakers takers_;
  Hardware hardware_[kSharedHardwareCount];
  std::map<std::pair<pid_t, int>, int> held_;      // (process, hardware): asks not given back
  std::map<pid_t, std::pair<pid_t, int>> asking_;  // thread: its process and the hardware
};
