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
  std::shared_ptr<const Snapshot> previous = Current();
  std::vector<size_t> changed;
  for (size_t i = 0; i < values.size() && i < previous->values.size(); ++i) {
    if (!(values[i] == previous->values[i])) changed.push_back(i);
  }
  if (changed.empty()) return;
  auto next = std::make_shared<Snapshot>();
  next->sequence = previous->sequence + 1;
  next->values = std::move(values);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    current_ = next;
    sequence_.store(next->sequence, std::memory_order_release);
  }
  changed_.notify_all();
  std::lock_guard<std::mutex> lock(listenersMutex_);
  for (const auto& entry : listeners_) entry.second(*next, changed);
}

void PointTable::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

Poller::Poller(const PointMap& map, ModuleIo& io, PointTable& table,
               std::chrono::milliseconds interval)
    : map_(map), io_(io), table_(table), interval_(interval) {}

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
  if (thread_.joinable()) thread_.join();
}

void Poller::PollSoon() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    soon_ = true;
  }
  wake_.notify_all();
}

void Poller::PollOnce() {
  std::vector<PointValue> values(map_.points.size());
  for (size_t module = 0; module < map_.modules.size(); ++module) {
    io_.ReadModule(module, values.data() + map_.modules[module].firstPoint);
  }
  table_.Publish(std::move(values));
}

void Poller::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    soon_ = false;
    lock.unlock();
    PollOnce();
    lock.lock();
    wake_.wait_for(lock, interval_, [this] { return stop_ || soon_; });
  }
}
