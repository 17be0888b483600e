// The benchmark's own MQTT client (libmosquitto, not the gateway's code): it subscribes to a
// filter and lets a thread wait for a point's next value, or counts what arrives.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

struct mosquitto;

class MqttProbe {
 public:
  // Connects to the broker on 127.0.0.1:port and subscribes to filter, following the value of
  // the state topic watched (may be ""); throws std::runtime_error.
  MqttProbe(int port, const std::string& filter, const std::string& watched);
  ~MqttProbe();
  MqttProbe(const MqttProbe&) = delete;
  MqttProbe& operator=(const MqttProbe&) = delete;

  // Waits until the watched topic's value is known (0 or 1); -1 after timeoutMs.
  int WaitForKnown(int timeoutMs);
  // Waits until the watched topic carried value; false after timeoutMs.
  bool WaitForValue(bool value, int timeoutMs);
  // Messages received so far.
  uint64_t count();

 private:
  static void OnMessage(mosquitto*, void* self, const struct mosquitto_message* message);
  mosquitto* session_ = nullptr;
  std::mutex mutex_;
  std::condition_variable arrived_;
  uint64_t count_ = 0;
  std::string watched_;
  int watchedValue_ = -1;  // the watched topic's last value: 0, 1, or -1 unknown
};
