/*
 * Keeps the latest value of each point in an immutable snapshot that is replaced whole, and runs
 * the thread that refreshes it from the hardware. Poller reads a module under that module's turn
 * and hands its values to Update, which lays them over the previous snapshot; Commit then swaps
 * the pointer, wakes waiters and calls listeners. Locks are taken in the order turn, publishing_,
 * mutex_, and Commit lets go of mutex_ before it takes listenersMutex_.
 */
#include "point_table.h"

#include <algorithm>

#include "module_io.h"

PointTable::PointTable(size_t points) {
  auto first = std::make_shared<Snapshot>();
  first->values.resize(points);
  current_ = std::move(first);
}

std::shared_ptr<const Snapshot> PointTable::Current() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return current_;
}

std::shared_ptr<const Snapshot> PointTable::WaitAfter(uint64_t after,
                                                      std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // Already true when a newer snapshot came before the call, so no change is missed. After a
  // time-out the returned sequence may still equal after.
  changed_.wait_for(lock, timeout, [&] { return stopped_ || current_->sequence > after; });
  return current_;
}

int PointTable::Subscribe(Listener listener) {
  std::lock_guard<std::mutex> lock(listenersMutex_);
  listeners_.emplace_back(nextListener_, std::move(listener));
  return nextListener_++;
}

void PointTable::Unsubscribe(int id) {
  std::lock_guard<std::mutex> lock(listenersMutex_);
  listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                  [id](const auto& entry) { return entry.first == id; }),
                   listeners_.end());
}

void PointTable::Publish(std::vector<PointValue> values) {
  std::lock_guard<std::mutex> publishing(publishing_);
  Commit(std::move(values), *Current());
}

void PointTable::Update(size_t first, const std::vector<PointValue>& values) {
  std::lock_guard<std::mutex> publishing(publishing_);
  std::shared_ptr<const Snapshot> previous = Current();
  std::vector<PointValue> next = previous->values;
  // Values beyond the table's end are dropped; first must not exceed the size, as the unsigned
  // subtraction would wrap.
  std::copy(values.begin(), values.begin() + std::min(values.size(), next.size() - first),
            next.begin() + static_cast<std::ptrdiff_t>(first));
  Commit(std::move(next), *previous);
}

void PointTable::Commit(std::vector<PointValue> values, const Snapshot& previous) {
  std::vector<size_t> changed;
  for (size_t i = 0; i < values.size() && i < previous.values.size(); ++i) {
    if (!(values[i] == previous.values[i])) changed.push_back(i);
  }
  // An equal poll must not raise the sequence, or waiters would wake for nothing.
  if (changed.empty()) return;
  auto next = std::make_shared<Snapshot>();
  next->sequence = previous.sequence + 1;
  next->values = std::move(values);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    current_ = next;
    sequence_.store(next->sequence, std::memory_order_release);
  }
  changed_.notify_all();
  // mutex_ is free by now, so a listener can call Current. publishing_ is still held, so a
  // listener that published would deadlock.
  std::lock_guard<std::mutex> lock(listenersMutex_);
  for (const auto& entry : listeners_) entry.second(*next, changed);
}

void PointTable::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock, so that a waiter between its test and its sleep cannot miss the wake-up.
    stopped_ = true;
  }
  changed_.notify_all();
}

Poller::Poller(const PointMap& map, ModuleIo& io, PointTable& table,
               std::chrono::milliseconds interval)
    : map_(map), io_(io), table_(table), interval_(interval), turns_(map.modules.size()) {}

Poller::~Poller() {
  Stop();
}

void Poller::Start() {
  thread_ = std::thread([this] { Run(); });
}

void Poller::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  // Lets Stop run again from the destructor, or without a Start.
  if (thread_.joinable()) thread_.join();
}

std::unique_lock<std::mutex> Poller::TakeTurn(size_t module) {
  return std::unique_lock<std::mutex>(turns_[module]);
}

void Poller::Refresh(size_t module) {
  const ModuleInfo& info = map_.modules[module];
  std::vector<PointValue> values(info.pointCount);
  io_.ReadModule(module, values.data());
  table_.Update(info.firstPoint, values);
}

void Poller::PollOnce() {
  for (size_t module = 0; module < map_.modules.size(); ++module) {
    std::unique_lock<std::mutex> turn = TakeTurn(module);
    Refresh(module);
  }
}

void Poller::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    // Stop must be able to take the lock during a slow poll. The interval below counts from the
    // end of a poll, not from its start.
    lock.unlock();
    PollOnce();
    lock.lock();
    wake_.wait_for(lock, interval_, [this] { return stop_; });
  }
}
