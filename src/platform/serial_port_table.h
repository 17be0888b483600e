// The records of the open serial ports, found by handle (kept by serial_port.cpp). Every
// operation on a port holds it as a Use; a close marks the port closing, wakes its waits and
// closes the handle only once no Use is left, so a handle is never used after its close returned
// (when the OS may already have given the number to another file). A closing port starts no
// operation and is not adopted again.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/kernel.h"

// Policy supplies, for a Record with the fields `state`, `users` and `closing`:
//   static bool Current(Handle, const Record&): the handle still names the record's device;
//   static std::shared_ptr<Record> Adopt(Handle): a record for a device the application opened
//     itself, or null when the handle is no serial port;
//   static void Wake(Handle, Record&): ends the waits under way on the port (called with the
//     lock held).
template <typename Handle, typename Record, typename Policy>
class SerialPortTable {
 public:
  using RecordPtr = std::shared_ptr<Record>;
  using State = decltype(Record::state);

  // One operation on a port, with a copy of its state from the start of the operation.
  class Use {
   public:
    Use(SerialPortTable& table, Handle handle) : table_(table), handle_(handle) {
      std::lock_guard<PlatformLock> guard(table_.lock_);
      record_ = table_.RecordOf(handle);
      if (record_ == nullptr || record_->closing) {
        record_ = nullptr;
        return;
      }
      ++record_->users;
      state_ = record_->state;
    }
    ~Use() {
      if (record_ == nullptr) return;
      std::lock_guard<PlatformLock> guard(table_.lock_);
      if (--record_->users == 0 && record_->closing) table_.idle_.notify_all();
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

    explicit operator bool() const { return record_ != nullptr; }
    Handle handle() const { return handle_; }
    const State& state() const { return state_; }
    const Record& record() const { return *record_; }
    // True once a close of the port began (and ended its waits).
    bool Closing() const {
      std::lock_guard<PlatformLock> guard(table_.lock_);
      return record_->closing;
    }
    // Runs change on the port's state under the table's lock; the copy keeps its old values.
    template <typename Change>
    auto Update(Change change) {
      std::lock_guard<PlatformLock> guard(table_.lock_);
      return change(record_->state);
    }

   private:
    SerialPortTable& table_;
    const Handle handle_;
    RecordPtr record_;
    State state_{};
  };

  // Enters the record of a port just opened.
  void Put(Handle handle, RecordPtr record) {
    std::lock_guard<PlatformLock> guard(lock_);
    ports_[handle] = std::move(record);
  }

  // Marks the port closing, wakes its waits and returns its record once no operation uses it;
  // null when the handle is no port or another close is under way. The record stays in the table
  // until Forget, after the handle is closed.
  RecordPtr Retire(Handle handle) {
    std::unique_lock<PlatformLock> guard(lock_);
    RecordPtr record = RecordOf(handle);
    if (record == nullptr || record->closing) return nullptr;
    record->closing = true;
    Policy::Wake(handle, *record);
    idle_.wait(guard, [&record] { return record->users == 0; });
    return record;
  }

  // Erases the retired record, unless the handle belongs to a port opened since.
  void Forget(Handle handle, const RecordPtr& retired) {
    std::lock_guard<PlatformLock> guard(lock_);
    auto found = ports_.find(handle);
    if (found != ports_.end() && found->second == retired) ports_.erase(found);
  }

 private:
  // The record of handle, adopting a device the application opened; a record whose handle now
  // names another device (closed behind the library's back and reused) is dropped. Requires the
  // lock.
  RecordPtr RecordOf(Handle handle) {
    auto found = ports_.find(handle);
    if (found != ports_.end()) {
      if (found->second->closing || Policy::Current(handle, *found->second)) return found->second;
      ports_.erase(found);
    }
    RecordPtr adopted = Policy::Adopt(handle);
    if (adopted != nullptr) ports_.emplace(handle, adopted);
    return adopted;
  }

  PlatformLock lock_;
  std::condition_variable_any idle_;  // the last operation on a closing port ended
  std::unordered_map<Handle, RecordPtr> ports_;
};
