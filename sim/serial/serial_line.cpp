// What a virtual serial line does on every OS: keeps the settings the library applied, queues
// bytes for the line's thread, keeps what arrived and hands it to the peer, and runs the thread's
// loop. The OS end of the line (the device, the waits, the thread) is in serial_line_linux.cpp
// and serial_line_win32.cpp.
#include "serial/serial_line.h"

#include <algorithm>
#include <chrono>

void SerialLine::RequestStop() {
  stop_ = true;
  Wake();
}

// The library's record, with the speed the device holds where the OS keeps one: a terminal
// program that opens the line's path at another speed is not answered, as the library would not
// be at a speed the module does not understand.
LineSettings SerialLine::Settings() const {
  LineSettings settings = settings_(number_);
  if (const std::optional<uint32_t> speed = DeviceSpeed()) settings.baudRate = *speed;
  return settings;
}

void SerialLine::Inject(const std::string& bytes) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    outgoing_.push_back(bytes);
  }
  Wake();
}

std::string SerialLine::Received() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return received_;
}

void SerialLine::ClearReceived() {
  std::lock_guard<std::mutex> guard(mutex_);
  received_.clear();
}

bool SerialLine::WaitReceived(size_t count, uint32_t timeoutMs) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return received_cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [&] { return received_.size() >= count; });
}

void SerialLine::HangUp() {
  hangUp_ = true;
  Wake();
}

void SerialLine::SendQueued() {
  std::deque<std::string> queued;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    queued.swap(outgoing_);
  }
  for (const std::string& bytes : queued) Send(bytes);
}

void SerialLine::Deliver(const std::string& bytes) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    const size_t room = kReceivedLimit - std::min(received_.size(), kReceivedLimit);
    received_.append(bytes, 0, std::min(room, bytes.size()));
  }
  received_cv_.notify_all();
  if (peer_) peer_->OnBytes(bytes, *this);
}

void SerialLine::Run() {
  while (!stop_) {
    if (hangUp_ && Valid()) CloseEnds();
    SendQueued();
    ServeOnce();
  }
  CloseEnds();
  // Told under the lock: a Join that waits for finished_ (Windows) may destroy the line as soon
  // as it has the lock, so the thread must be done with the line by then.
  std::lock_guard<std::mutex> guard(mutex_);
  finished_ = true;
  received_cv_.notify_all();
}
