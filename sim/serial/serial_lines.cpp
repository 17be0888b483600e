/*
 * Keeps live lines in lines_ by COM number and those told to stop but not yet joined in retired_,
 * both guarded by mutex_. Destroy takes a line out and joins it on the spot, while CloseAll moves
 * every line to retired_, which ReapFinished or JoinRetired empties later. Releasing the last
 * reference to a line runs its destructor, which joins the thread.
 */
#include "serial/serial_lines.h"

SerialLines::~SerialLines() {
  std::map<int, std::shared_ptr<SerialLine>> lines;
  std::vector<std::shared_ptr<SerialLine>> retired;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    lines.swap(lines_);
    retired.swap(retired_);
  }
  // Every line is asked to stop before the first is joined, so the threads wind down side by side.
  for (auto& [number, line] : lines) line->RequestStop();
  for (auto& line : retired) line->RequestStop();
  // Each line joins its thread as the containers release it.
}

bool SerialLines::Create(int number, std::shared_ptr<LinePeer> peer, const BrixSimHooks& hooks) {
  if (number < kFirstComNumber || number > kLastComNumber) return false;
  auto line = std::make_shared<SerialLine>(number, std::move(peer), settings_);
  if (!line->Valid()) return false;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    ReapFinished();
    // A number in use makes emplace fail; the new line then goes away without its thread ever
    // having started.
    if (!lines_.emplace(number, line).second) return false;
  }
  line->Start();
  if (hooks.registerComPort != nullptr) hooks.registerComPort(number, line->slavePath().c_str());
  if (hooks.observeComPort != nullptr) hooks.observeComPort(number, observer_);
  return true;
}

bool SerialLines::Destroy(int number, const BrixSimHooks& hooks) {
  std::shared_ptr<SerialLine> line;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = lines_.find(number);
    if (found == lines_.end()) return false;
    line = found->second;
    lines_.erase(found);
  }
  if (hooks.registerComPort != nullptr) hooks.registerComPort(number, nullptr);
  line->RequestStop();
  // Joined with mutex_ released, so Find and List stay usable while the thread winds down.
  line->Join();
  return true;
}

void SerialLines::CloseAll(const BrixSimHooks& hooks) {
  std::lock_guard<std::mutex> guard(mutex_);
  for (auto& [number, line] : lines_) {
    if (hooks.registerComPort != nullptr) hooks.registerComPort(number, nullptr);
    line->RequestStop();
    retired_.push_back(line);
  }
  lines_.clear();
  ReapFinished();
}

void SerialLines::ReapFinished() {
  std::vector<std::shared_ptr<SerialLine>> running;
  for (auto& line : retired_) {
    // Finished lines stay behind in the old vector, which the swap hands to running and the return
    // releases.
    if (!line->Finished()) running.push_back(line);
  }
  retired_.swap(running);
}

void SerialLines::JoinRetired() {
  std::vector<std::shared_ptr<SerialLine>> retired;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    retired.swap(retired_);
  }
  // Each line joins its thread as the vector releases it.
}

std::shared_ptr<SerialLine> SerialLines::Find(int number) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto found = lines_.find(number);
  return found == lines_.end() ? nullptr : found->second;
}

std::vector<std::shared_ptr<SerialLine>> SerialLines::List() {
  std::lock_guard<std::mutex> guard(mutex_);
  std::vector<std::shared_ptr<SerialLine>> list;
  for (auto& [number, line] : lines_) list.push_back(line);
  return list;
}
