/*
 * Runs a libmosquitto session whose network thread passes each message to OnMessage, which counts
 * it and, for the watched topic, stores its value and wakes the waiting threads. The count and the
 * value are shared between threads under mutex_.
 */
#include "mqtt_probe.h"

#include <mosquitto.h>

#include <chrono>
#include <stdexcept>

MqttProbe::MqttProbe(int port, const std::string& filter, const std::string& watched)
    : watched_(watched) {
  mosquitto_lib_init();
  session_ = mosquitto_new(nullptr, true, this);
  if (session_ == nullptr) throw std::runtime_error("no MQTT session");
  mosquitto_message_callback_set(session_, OnMessage);
  // The callback is already set and the loop starts last, so no message is handled without it.
  if (mosquitto_connect(session_, "127.0.0.1", port, 60) != MOSQ_ERR_SUCCESS ||
      mosquitto_subscribe(session_, nullptr, filter.c_str(), 1) != MOSQ_ERR_SUCCESS ||
      mosquitto_loop_start(session_) != MOSQ_ERR_SUCCESS) {
    throw std::runtime_error("the benchmark's client cannot reach the broker");
  }
}

MqttProbe::~MqttProbe() {
  // Disconnecting comes first: the unforced stop joins the network thread, which ends only after a
  // disconnect.
  mosquitto_disconnect(session_);
  mosquitto_loop_stop(session_, false);
  mosquitto_destroy(session_);
}

void MqttProbe::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
  auto* probe = static_cast<MqttProbe*>(self);
  const std::string payload(static_cast<const char*>(message->payload),
                            static_cast<size_t>(message->payloadlen));
  {
    std::lock_guard<std::mutex> lock(probe->mutex_);
    ++probe->count_;
    if (probe->watched_ != message->topic) return;
    // The match is literal: "value": true, with a space, gives -1, unknown.
    probe->watchedValue_ = payload.find("\"value\":true") != std::string::npos    ? 1
                           : payload.find("\"value\":false") != std::string::npos ? 0
                                                                                  : -1;
  }
  probe->arrived_.notify_all();
}

int MqttProbe::WaitForKnown(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return watchedValue_ >= 0; });
  return watchedValue_;
}

bool MqttProbe::WaitForValue(bool value, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Tests the latest value only: returns at once if it already matches, and misses one overwritten
  // before this thread wakes.
  return arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return watchedValue_ == (value ? 1 : 0); });
}

uint64_t MqttProbe::count() {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}
