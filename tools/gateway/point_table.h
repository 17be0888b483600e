// The current value of every point. One poller thread reads the hardware module by module at the
// configured interval, and a writer reads back the module it wrote; each publishes a new snapshot
// when something changed. Readers take the current snapshot (a shared, immutable copy:
// consistent, and never blocked by a poll in progress) and can wait for the next one by sequence
// number or get a callback, without polling.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "point_map.h"

// An analog input that its module reports beyond its range has no value to tell.
enum class OutOfRange : uint8_t { kNo, kOver, kUnder };

struct PointValue {
  double value = 0;    // a bit as 0 or 1, a count, a raw reading or an engineering value
  bool valid = false;  // false until read, while its module does not answer, and out of range
  OutOfRange range = OutOfRange::kNo;  // with valid false: why, when the module said so
  bool operator==(const PointValue& other) const {
    return valid == other.valid && (valid ? value == other.value : range == other.range);
  }
};

struct Snapshot {
  uint64_t sequence = 0;           // 0 before the first poll; grows by one per change
  std::vector<PointValue> values;  // one per point of the map, in map order
};

class PointTable {
 public:
  explicit PointTable(size_t points);

  // The current snapshot; never null. Any thread.
  std::shared_ptr<const Snapshot> Current() const;
  uint64_t Sequence() const { return sequence_.load(std::memory_order_acquire); }
  // Waits until the sequence is above after, the time-out passes or Stop() was called; returns
  // the current snapshot.
  std::shared_ptr<const Snapshot> WaitAfter(uint64_t after,
                                            std::chrono::milliseconds timeout) const;

  // Called on the publishing thread (the poller's or a writer's) after each published change with
  // the new snapshot and the indexes of the points that changed. Keep it short: the next poll
  // and the write's reply wait for it. A listener must not subscribe or unsubscribe (the list is
  // locked while it runs). Returns an id for Unsubscribe.
  using Listener = std::function<void(const Snapshot&, const std::vector<size_t>& changed)>;
  int Subscribe(Listener listener);
  void Unsubscribe(int id);

  // The poller's side: publishes values (one per point) as the next snapshot when any differs.
  void Publish(std::vector<PointValue> values);
  // Publishes values as those of the points from first on, the others kept.
  void Update(size_t first, const std::vector<PointValue>& values);
  // Wakes every waiter for good.
  void Stop();

 private:
  void Commit(std::vector<PointValue> values, const Snapshot& previous);
  std::mutex publishing_;  // one publisher at a time: none loses another's values
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::shared_ptr<const Snapshot> current_;
  std::atomic<uint64_t> sequence_{0};
  bool stopped_ = false;
  std::mutex listenersMutex_;
  std::vector<std::pair<int, Listener>> listeners_;
  int nextListener_ = 1;
};

class ModuleIo;

// The thread that reads every module at the poll interval into the table, one module at a time.
// A writer takes the module's turn for its write and the read-back that follows, so a poll that
// read the module before the write cannot publish the state from before it afterwards.
class Poller {
 public:
  Poller(const PointMap& map, ModuleIo& io, PointTable& table, std::chrono::milliseconds interval);
  ~Poller();  // stops the thread
  Poller(const Poller&) = delete;
  Poller& operator=(const Poller&) = delete;

  void Start();
  void Stop();
  // Reads every module once on the calling thread and publishes the result.
  void PollOnce();
  // Holds module's turn: no poll reads or publishes it meanwhile.
  std::unique_lock<std::mutex> TakeTurn(size_t module);
  // Reads module and publishes its points; the caller holds its turn.
  void Refresh(size_t module);

 private:
  void Run();
  const PointMap& map_;
  ModuleIo& io_;
  PointTable& table_;
  std::chrono::milliseconds interval_;
  std::vector<std::mutex> turns_;  // one per module
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};
