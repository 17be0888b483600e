// One virtual serial line: a device whose one end the library opens (on Linux the slave of a
// pseudo-terminal pair), with a thread of the simulator that serves the other end and hands what
// arrives to the line's peer. serial_line.cpp holds what every OS shares; serial_line_linux.cpp
// and serial_line_win32.cpp the OS end.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "serial/line_peer.h"

// What the OS keeps of a line: the device's ends, the means to wake the line's thread, the
// thread. Defined by each OS.
struct SerialLineOs;

class SerialLine : public LineEnd {
 public:
  // The settings the library last applied to a COM port, kept by the line's owner.
  using SettingsSource = LineSettings (*)(int number);
  // Opens the simulator's end of the line: on Linux a pseudo-terminal pair, on Windows the far
  // COM port (number + BRIX_SIM_LINE_BRIDGE) that the line bridge joins to COM<number>. Valid()
  // tells whether that worked. The thread starts with Start().
  SerialLine(int number, std::shared_ptr<LinePeer> peer, SettingsSource settings);
  ~SerialLine() override;
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;

  // Whether the line has a device (until its thread closed it).
  bool Valid() const;
  void Start();
  // Asks the thread to end; it closes both ends on its way out. Returns at once.
  void RequestStop();
  // True once the thread has ended (joining it then returns at once).
  bool Finished() const { return finished_; }
  // Waits for the thread to finish serving and releases it.
  void Join();

  int number() const { return number_; }
  const std::string& slavePath() const { return slavePath_; }
  const std::shared_ptr<LinePeer>& peer() const { return peer_; }

  // Queues bytes to be sent by the line's thread (for callers on other threads).
  void Inject(const std::string& bytes);
  // What the line received from the library (at most kReceivedLimit bytes are kept).
  std::string Received() const;
  void ClearReceived();
  // Waits until at least count bytes were received or timeoutMs passed; true when they were.
  bool WaitReceived(size_t count, uint32_t timeoutMs) const;

  // LineEnd, for the peer on the line's thread.
  void Send(const std::string& bytes) override;
  LineSettings Settings() const override;
  void HangUp() override;
  bool Pause(uint32_t milliseconds) override;

 private:
  static constexpr size_t kReceivedLimit = 1 << 20;

  // The thread's loop: sends what was queued and serves the line until it is asked to stop.
  void Run();
  friend struct SerialLineOs;  // runs the thread
  void Wake();
  void CloseEnds();
  void SendQueued();
  // Waits a while for bytes from the library (OS) and delivers what came.
  void ServeOnce();
  // Keeps bytes that arrived and hands them to the peer.
  void Deliver(const std::string& bytes);
  // The speed the device holds now, set by whoever opened it, where the OS keeps one.
  std::optional<uint32_t> DeviceSpeed() const;

  const int number_;
  std::shared_ptr<LinePeer> peer_;
  const SettingsSource settings_;
  const std::unique_ptr<SerialLineOs> os_;
  std::string slavePath_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> hangUp_{false};
  std::atomic<bool> finished_{false};

  mutable std::mutex mutex_;                     // guards what follows
  mutable std::condition_variable received_cv_;  // also told when the thread finishes
  std::string received_;
  std::deque<std::string> outgoing_;
};
