// The far end of a virtual serial line: whatever answers the library on that line (a scripted
// peer for tests, or the module models).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

// The COM numbers a virtual line can have.
constexpr int kFirstComNumber = 1;
constexpr int kLastComNumber = 255;

// Line settings as the library applied them through the platform layer (a pseudo-terminal
// keeps neither data bits nor parity, so the simulator learns them from the library).
struct LineSettings {
  uint32_t baudRate = 115200;
  uint8_t dataBits = 8;
  uint8_t parity = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
  uint8_t stopBits = 0;  // 0 one, 1 one and a half, 2 two
  bool operator==(const LineSettings& other) const {
    return baudRate == other.baudRate && dataBits == other.dataBits && parity == other.parity &&
           stopBits == other.stopBits;
  }
};

// The simulator's end of a line, handed to the peer on the line's thread.
class LineEnd {
 public:
  virtual ~LineEnd() = default;
  // Sends bytes to the library.
  virtual void Send(const std::string& bytes) = 0;
  // The settings the library last applied to the line.
  virtual LineSettings Settings() const = 0;
  // Closes the simulator's end: the library's reads then fail (a hung-up line).
  virtual void HangUp() = 0;
  // Sleeps for the peer; a line returns early (false) when it is being torn down, so peers that
  // delay their answers with it never hold up a reset or the process exit.
  virtual bool Pause(uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return true;
  }
};

class LinePeer {
 public:
  virtual ~LinePeer() = default;
  // Called on the line's thread with the bytes that arrived from the library. The peer may
  // answer at once, later (it may sleep here), partly, or not at all.
  virtual void OnBytes(const std::string& bytes, LineEnd& line) = 0;
};
