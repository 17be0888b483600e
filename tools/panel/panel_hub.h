// The controller's state for the page's event streams: a thread reads it every kPanelPollMs
// while a stream is open, and numbers each section's changes, so that a stream sends only the
// sections that changed since its last event. No lock of the hub is held while a stream writes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "panel_memory.h"
#include "panel_state.h"

constexpr int kPanelPollMs = 25;

class StateHub {
 public:
  StateHub();
  ~StateHub();
  StateHub(const StateHub&) = delete;
  StateHub& operator=(const StateHub&) = delete;

  // Reads the state now and returns every section with the hub's version.
  nlohmann::json Current(uint64_t* version);
  // Reads the state now and returns the hub's version: every event from then on is at least as
  // new, so an action's answer names it to tell the page's older events apart.
  uint64_t Refresh();
  // Waits up to timeoutMs for a version after since; then stores the sections that changed after
  // since in *changed (empty when none did) and returns the hub's version. Returns at once, with
  // nothing changed, once the hub stops.
  uint64_t WaitChanges(uint64_t since, int timeoutMs, nlohmann::json* changed);
  // An event stream opened or closed: the hub reads the state only while one is open. A stream
  // opens only while fewer than max are open; false when it may not.
  bool StreamOpened(int max);
  void StreamClosed();
  // Ends the waits and the reading thread.
  void Stop();
  bool stopping();

 private:
  struct Section {
    uint64_t version = 0;  // 0 until the section is first read
    nlohmann::json value;
  };
  void Run();
  // Reads the state and takes in what changed; serialised by pollMutex_.
  void Poll();

  std::mutex pollMutex_;  // one reader of the controller at a time; guards the watches
  MemoryWatch eeprom_;
  MemoryWatch sram_;
  std::mutex mutex_;  // guards what follows
  std::condition_variable changed_;
  std::map<std::string, Section> sections_;
  uint64_t version_ = 0;
  int streams_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};
