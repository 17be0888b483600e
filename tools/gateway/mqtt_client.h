// One MQTT session with a broker through libmosquitto, kept up by a thread of its own: it
// connects, reconnects after a loss with exponential back-off (with jitter, so that a fleet
// does not return all at once; reset only by a connection that stayed up a while), leaves a last
// will with the broker and sends everything with QoS 1. Commands that arrived while the session was
// down are not kept for it (clean session), so an output is never switched long after its command
// was given.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "mqtt_credentials.h"
#include "mqtt_settings.h"

struct mosquitto;
struct mosquitto_message;

struct MqttMessage {
  std::string topic;
  std::string payload;
  bool retain = false;
};

class MqttClient {
 public:
  struct Handlers {
    std::function<void()> connected;  // after each CONNACK that accepted the session
    // after Publish refused a message for the backlog, once the broker has taken half of it
    std::function<void()> drained;
    // retained: the broker sent it from its store, not as it was published
    std::function<void(const std::string& topic, const std::string& payload, bool retained)>
        message;
    // after each SUBACK: the subscription's id (from Subscribe) and whether the broker granted it
    std::function<void(int mid, bool granted)> subscribed;
  };
  // Prepares the session (nothing is sent yet); credentials may be null. nullptr with *error for
  // settings libmosquitto refuses (a TLS file it cannot use, for one).
  static std::unique_ptr<MqttClient> Create(const MqttSettings& settings,
                                            const MqttCredentials* credentials,
                                            const MqttMessage& will, Handlers handlers,
                                            std::string* error);
  ~MqttClient();
  MqttClient(const MqttClient&) = delete;
  MqttClient& operator=(const MqttClient&) = delete;

  // Starts the session's thread.
  void Start();
  // Sends last (waiting a moment for the broker to take it), disconnects and ends the thread.
  void Stop(const MqttMessage& last);
  bool connected() const { return connected_; }
  // Queues a QoS 1 message; false (the message is dropped) when the session is down, or, when
  // bounded, while kMostUnacknowledged messages wait for the broker's acknowledgement, so that a
  // slow broker costs no memory beyond them: the caller sends its latest state later instead.
  // Answers and the birth message are not bounded (one per command, one per connect).
  bool Publish(const MqttMessage& message, bool bounded = true);
  static constexpr int kMostUnacknowledged = 1000;
  // Subscribes to filter with QoS 1, its id in *mid when given; false when the session is down.
  bool Subscribe(const std::string& filter, int* mid = nullptr);
  bool Unsubscribe(const std::string& filter);

 private:
  MqttClient(const MqttSettings& settings, Handlers handlers);
  void Run();
  // Says why the attempt failed and sleeps the back-off; false when Stop() came first.
  bool BackOff(const std::string& reason);
  static void OnConnect(mosquitto* session, void* self, int result);
  static void OnDisconnect(mosquitto* session, void* self, int result);
  static void OnPublish(mosquitto* session, void* self, int mid);
  static void OnMessage(mosquitto* session, void* self, const mosquitto_message* message);
  static void OnLog(mosquitto* session, void* self, int level, const char* text);
  static void OnSubscribe(mosquitto* session, void* self, int mid, int count, const int* granted);

  MqttSettings settings_;
  Handlers handlers_;
  mosquitto* session_ = nullptr;
  std::thread thread_;
  std::atomic<bool> connected_{false};
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  int delaySeconds_ = 0;
  // When this attempt's connection was accepted (the session thread's own).
  std::optional<std::chrono::steady_clock::time_point> connectedAt_;
  // Messages of this connection not yet acknowledged (those resent from an earlier one may take
  // it below zero, which counts as none).
  std::atomic<int> unacknowledged_{0};
  std::atomic<bool> refused_{false};        // Publish refused one since the last drain
  std::map<int, std::string> subscribing_;  // the filter of each subscription not yet answered
  bool toldRefusedSubscription_ = false;
  // What libmosquitto logged as errors during this attempt. A lock of its own: the library logs
  // from inside calls made while mutex_ is held.
  std::mutex logMutex_;
  std::string libraryErrors_;
  int lastMid_ = -1;  // the message Stop() waits for
  bool lastAcknowledged_ = false;
};
