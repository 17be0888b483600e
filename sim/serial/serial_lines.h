// The virtual serial lines of the controller, by COM number. Lines have a lock of their own:
// their threads may take the controller's lock (module models read backplane state), so nothing
// here waits for a line's thread while the controller's lock could be held.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "BrixSim.h"
#include "serial/line_peer.h"
#include "serial/serial_line.h"

class SerialLines {
 public:
  // The observer the library gets for every line's port, told of the settings it applied, and
  // where the lines read them back. The owner keeps them and supplies both, since the library
  // calls the observer without the owner's context.
  using SettingsObserver = void (*)(int number, const BrixSimLineSettings* settings);
  SerialLines(SettingsObserver observer, SerialLine::SettingsSource settings)
      : observer_(observer), settings_(settings) {}
  // Stops and joins every line.
  ~SerialLines();
  SerialLines(const SerialLines&) = delete;
  SerialLines& operator=(const SerialLines&) = delete;

  // Creates line number (1..255) served by peer and registers its COM name through hooks.
  // False when the number is out of range or in use, or no pty could be made. Never waits,
  // so it may be called with the controller's lock held.
  bool Create(int number, std::shared_ptr<LinePeer> peer, const BrixSimHooks& hooks);
  // Forgets the COM name and stops the line, waiting for its thread: call without the
  // controller's lock. False for an unknown number.
  bool Destroy(int number, const BrixSimHooks& hooks);
  // Forgets every COM name and asks every line to stop without waiting; the threads end on
  // their own and are joined later. Safe with the controller's lock held (reset).
  void CloseAll(const BrixSimHooks& hooks);

  // Waits for the lines that CloseAll asked to stop; call without the controller's lock. The
  // process exit calls it, so that no thread of a retired line outlives the program unjoined.
  void JoinRetired();

  std::shared_ptr<SerialLine> Find(int number);
  std::vector<std::shared_ptr<SerialLine>> List();

  SettingsObserver observer() const { return observer_; }

 private:
  // Requires mutex_. Drops retired lines whose threads have ended.
  void ReapFinished();

  const SettingsObserver observer_;
  const SerialLine::SettingsSource settings_;
  std::mutex mutex_;
  std::map<int, std::shared_ptr<SerialLine>> lines_;
  std::vector<std::shared_ptr<SerialLine>> retired_;
};
