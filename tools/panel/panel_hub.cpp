/*
 * Keeps the controller's state in sections, each with the version at which it last changed. A
 * thread polls while streams are open, and WaitChanges hands a stream the sections newer than the
 * version it has seen. mutex_ guards the sections, the version, the stream count and the stop
 * flag.
 */
#include "panel_hub.h"

#include <chrono>

#include "BrixSim.h"

StateHub::StateHub()
    : eeprom_(BRIXSIM_MEMORY_EEPROM), sram_(BRIXSIM_MEMORY_SRAM), thread_([this] { Run(); }) {}

StateHub::~StateHub() {
  // Run leaves its loop only once stopping_ is set, so the join would otherwise never return.
  Stop();
  thread_.join();
}

void StateHub::Stop() {
  std::lock_guard<std::mutex> guard(mutex_);
  stopping_ = true;
  changed_.notify_all();
}

bool StateHub::stopping() {
  std::lock_guard<std::mutex> guard(mutex_);
  return stopping_;
}

bool StateHub::StreamOpened(int max) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (streams_ >= max) return false;
  ++streams_;
  // Wakes Run, which sleeps without a time limit while no stream is open.
  changed_.notify_all();
  return true;
}

void StateHub::StreamClosed() {
  std::lock_guard<std::mutex> guard(mutex_);
  --streams_;
}

void StateHub::Poll() {
  // Held for the whole poll, so a state read earlier cannot overwrite a later one. mutex_ is taken
  // only after the reading, and always second.
  std::lock_guard<std::mutex> poll(pollMutex_);
  PanelFacts facts;
  facts.eepromVersion = eeprom_.Poll();
  facts.sramVersion = sram_.Poll();
  nlohmann::json state = panel_ReadState(facts);
  std::lock_guard<std::mutex> guard(mutex_);
  bool any = false;
  for (auto& [name, value] : state.items()) {
    Section& section = sections_[name];
    // Version 0 marks a section not stored yet, which counts as changed whatever its value.
    if (section.version != 0 && section.value == value) continue;
    // One poll raises the version once: at 7, two changed sections both get 8, and a stream that
    // has seen 7 receives both.
    if (!any) ++version_;
    any = true;
    section.version = version_;
    section.value = std::move(value);
  }
  if (any) changed_.notify_all();
}

nlohmann::json StateHub::Current(uint64_t* version) {
  // Poll takes mutex_ itself, so it must finish before the lock below.
  Poll();
  std::lock_guard<std::mutex> guard(mutex_);
  nlohmann::json all = nlohmann::json::object();
  for (const auto& [name, section] : sections_) all[name] = section.value;
  *version = version_;
  return all;
}

uint64_t StateHub::Refresh() {
  Poll();
  std::lock_guard<std::mutex> guard(mutex_);
  return version_;
}

uint64_t StateHub::WaitChanges(uint64_t since, int timeoutMs, nlohmann::json* changed) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                    [&] { return stopping_ || version_ > since; });
  *changed = nlohmann::json::object();
  if (stopping_) return version_;
  for (const auto& [name, section] : sections_) {
    if (section.version > since) (*changed)[name] = section.value;
  }
  return version_;
}

void StateHub::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (streams_ == 0) {
      changed_.wait(lock, [this] { return stopping_ || streams_ > 0; });
      continue;
    }
    lock.unlock();
    Poll();
    lock.lock();
    // Only a stop cuts this pause short; notifications for changes or new streams do not.
    changed_.wait_for(lock, std::chrono::milliseconds(kPanelPollMs), [this] { return stopping_; });
  }
}
