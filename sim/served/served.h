// A controller shared between processes: one process serves it (builds it into shared memory,
// serves its lines and files), others attach to it and run the same models on the shared state.
// served_linux.cpp builds it; on Windows every process keeps a controller of its own and both
// factories fail (served_none.cpp).
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "description/description.h"
#include "host/host_wake.h"
#include "serial/serial_line.h"
#include "state/controller_lock.h"
#include "state/controller_state.h"
#include "state/hardware_locks.h"

class Controller;

// The shared block: the lock, the models' state and the locks of the hardware sequences.
struct SharedModels {
  ControllerLockStorage lock;
  ControllerState state;
  HardwareLocks hardware;
};

// A served line as every process finds it.
struct ServedLineInfo {
  int com = 0;
  std::string link;    // the stable path
  std::string device;  // the pseudo-terminal it points at
  // What the COM name opens: the link reached through the open runtime folder, "" (nothing)
  // when the link does not lead to a terminal of this user's.
  std::string opens;
};

// The served controller as a tool shows it.
struct ServedProcess {
  int pid = 0;
  std::string command;
};
struct ServedStatus {
  std::string name;
  std::string descriptionPath;  // "" for the built-in default or text
  int serverPid = 0;
  uint64_t uptimeMs = 0;
  bool running = false;
  std::vector<ServedLineInfo> lines;
  std::vector<ServedProcess> processes;
  uint32_t lockRecoveries = 0;
};

class Served {
 public:
  virtual ~Served() = default;
  virtual const std::string& name() const = 0;
  virtual bool serving() const = 0;  // this process is the server
  virtual SharedModels& models() = 0;
  // The description the server built from, for an attached process's facts (registry values,
  // memory files).
  virtual DescriptionText description() const = 0;
  // False once the server stopped or died: the controller then answers nothing.
  virtual bool Running() = 0;
  // An attached process: ended is called once, on any thread, when the server is found gone
  // (its connection hung up, or it holds its liveness lock no more). An empty ended calls nothing
  // more, once a call under way has returned.
  virtual void OnEnd(std::function<void()> ended) = 0;
  // The slots' shared wake events, one per slot.
  virtual const std::array<HostWake, kSimSlots>& slotEvents() const = 0;
  // Counts the server's rebuilds: an attached process that sees it change builds its view of
  // the controller again (port map, registry values, memory files, COM names).
  virtual const std::atomic<uint32_t>& builds() const = 0;
  virtual std::vector<ServedLineInfo> Lines() const = 0;
  // Whether COM number com is a line the server publishes (with the controller's lock held).
  virtual bool PublishesLocked(int com) const = 0;

  // The server: starts serving requests, timed events and periodic saves of the controller.
  virtual void Start(Controller& controller) = 0;
  // The server: gives every line of the controller its stable link (after each build).
  virtual void PublishLines(const std::vector<std::shared_ptr<SerialLine>>& lines) = 0;
  // The server: ends serving (saves, closes, removes what it made); false when the last save
  // failed, which it says on stderr with the file.
  virtual bool Stop() = 0;

  // An attached process: asks the server to rebuild the controller from description text.
  virtual bool RequestReset(const DescriptionText& description, std::string* error) = 0;
  // An attached process: asks the server to write the memory images now.
  virtual bool RequestSave() = 0;
  // The server, with the controller's lock held: records the description it built from, for the
  // processes that attach later, and counts the build, which attached processes follow.
  virtual void Described(const DescriptionText& description) = 0;
  // Either: the served controller as it stands.
  virtual ServedStatus Status() = 0;
};

// Builds the shared block for name and takes the name; nullptr with the reason in *error
// ("a virtual controller named NAME is already running", a bad name, no runtime folder).
std::unique_ptr<Served> served_Serve(const std::string& name, const DescriptionText& description,
                                     std::string* error);
// Attaches to the controller served under name; nullptr with the reason in *error ("no virtual
// controller named NAME is running").
std::unique_ptr<Served> served_Attach(const std::string& name, std::string* error);
