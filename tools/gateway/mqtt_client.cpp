#include "mqtt_client.h"

#include <mosquitto.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

#include "private_file.h"

namespace {

constexpr int kLoopTimeoutMs = 1000;
constexpr int kQos = 1;
// How long Stop() waits for the broker to take the last message before it hangs up anyway
// (the broker then sends the last will, which says the same).
constexpr auto kLastMessagePatience = std::chrono::seconds(2);
constexpr const char* kSystemAuthorities = "/etc/ssl/certs";
// A connection that stayed up this long was a good one: the back-off starts again from its least.
// One lost sooner keeps doubling it, so that two clients with one id, or a broker that drops the
// session after accepting it, are retried less and less often.
constexpr auto kSteadyConnection = std::chrono::seconds(30);

void initialiseOnce() {
  // libmosquitto is set up once per process and stays so until the process ends.
  static const int ready = mosquitto_lib_init();
  (void)ready;
}

int portOf(const MqttSettings& settings) {
  if (settings.port != 0) return settings.port;
  return settings.tls.enabled ? 8883 : 1883;
}

std::string where(const MqttSettings& settings) {
  return settings.host + ":" + std::to_string(portOf(settings));
}

void say(const std::string& text) {
  std::fprintf(stderr, "brix-gateway: MQTT %s\n", text.c_str());
}

bool configureTls(mosquitto* session, const MqttTlsSettings& tls, std::string* error) {
  if (!tls.keyFile.empty() && !privateFile_Check(tls.keyFile, error)) return false;
  auto orNull = [](const std::string& path) { return path.empty() ? nullptr : path.c_str(); };
  // Without an authority of its own the broker is checked against the system's.
  const char* systemAuthorities = tls.caFile.empty() ? kSystemAuthorities : nullptr;
  const int result = mosquitto_tls_set(session, orNull(tls.caFile), systemAuthorities,
                                       orNull(tls.certFile), orNull(tls.keyFile), nullptr);
  if (result != MOSQ_ERR_SUCCESS) {
    *error = "TLS settings refused: " + std::string(mosquitto_strerror(result));
    return false;
  }
  return true;
}

}  // namespace

MqttClient::MqttClient(const MqttSettings& settings, Handlers handlers)
    : settings_(settings), handlers_(std::move(handlers)) {}

std::unique_ptr<MqttClient> MqttClient::Create(const MqttSettings& settings,
                                               const MqttCredentials* credentials,
                                               const MqttMessage& will, Handlers handlers,
                                               std::string* error) {
  initialiseOnce();
  std::unique_ptr<MqttClient> client(new MqttClient(settings, std::move(handlers)));
  mosquitto* session = mosquitto_new(settings.clientId.c_str(), true, client.get());
  if (session == nullptr) {
    *error = "no MQTT session could be made";
    return nullptr;
  }
  client->session_ = session;
  mosquitto_threaded_set(session, true);
  // 3.1.1 is spoken by every broker of both generations.
  mosquitto_int_option(session, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  int result =
      mosquitto_will_set(session, will.topic.c_str(), static_cast<int>(will.payload.size()),
                         will.payload.data(), kQos, will.retain);
  if (result == MOSQ_ERR_SUCCESS && credentials != nullptr) {
    result = mosquitto_username_pw_set(
        session, credentials->username.c_str(),
        credentials->password.empty() ? nullptr : credentials->password.c_str());
  }
  if (result != MOSQ_ERR_SUCCESS) {
    *error = "MQTT session refused: " + std::string(mosquitto_strerror(result));
    return nullptr;
  }
  if (settings.tls.enabled && !configureTls(session, settings.tls, error)) return nullptr;
  mosquitto_connect_callback_set(session, OnConnect);
  mosquitto_disconnect_callback_set(session, OnDisconnect);
  mosquitto_publish_callback_set(session, OnPublish);
  mosquitto_message_callback_set(session, OnMessage);
  mosquitto_subscribe_callback_set(session, OnSubscribe);
  mosquitto_log_callback_set(session, OnLog);
  return client;
}

MqttClient::~MqttClient() {
  if (thread_.joinable()) Stop({});
  mosquitto_destroy(session_);
}

void MqttClient::Start() {
  thread_ = std::thread([this] { Run(); });
}

void MqttClient::Stop(const MqttMessage& last) {
  if (!last.topic.empty() && connected_) {
    std::unique_lock<std::mutex> lock(mutex_);
    lastAcknowledged_ = false;
    int mid = -1;
    if (mosquitto_publish(session_, &mid, last.topic.c_str(), static_cast<int>(last.payload.size()),
                          last.payload.data(), kQos, last.retain) == MOSQ_ERR_SUCCESS) {
      lastMid_ = mid;
      changed_.wait_for(lock, kLastMessagePatience, [this] { return lastAcknowledged_; });
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  mosquitto_disconnect(session_);
  if (thread_.joinable()) thread_.join();
}

bool MqttClient::Publish(const MqttMessage& message, bool bounded) {
  if (!connected_) return false;
  if (bounded && unacknowledged_ >= kMostUnacknowledged) {
    refused_ = true;
    // An acknowledgement between the count and the flag saw no refusal to report: while more
    // than half are still unacknowledged, a later one will report it.
    if (unacknowledged_ > kMostUnacknowledged / 2) return false;
  }
  if (mosquitto_publish(session_, nullptr, message.topic.c_str(),
                        static_cast<int>(message.payload.size()), message.payload.data(), kQos,
                        message.retain) != MOSQ_ERR_SUCCESS) {
    return false;
  }
  ++unacknowledged_;
  return true;
}

bool MqttClient::Subscribe(const std::string& filter, int* mid) {
  std::lock_guard<std::mutex> lock(mutex_);
  int id = 0;
  if (mosquitto_subscribe(session_, &id, filter.c_str(), kQos) != MOSQ_ERR_SUCCESS) return false;
  subscribing_[id] = filter;
  if (mid != nullptr) *mid = id;
  return true;
}

bool MqttClient::Unsubscribe(const std::string& filter) {
  return mosquitto_unsubscribe(session_, nullptr, filter.c_str()) == MOSQ_ERR_SUCCESS;
}

void MqttClient::Run() {
  bool first = true;
  while (!stopping_) {
    int result = first ? mosquitto_connect_async(session_, settings_.host.c_str(),
                                                 portOf(settings_), settings_.keepaliveSeconds)
                       : mosquitto_reconnect_async(session_);
    first = false;
    connectedAt_.reset();
    while (result == MOSQ_ERR_SUCCESS && !stopping_) {
      result = mosquitto_loop(session_, kLoopTimeoutMs, 1);
    }
    connected_ = false;
    if (stopping_) break;
    std::string reason = mosquitto_strerror(result);
    if (!reason.empty() && reason.back() == '.') reason.pop_back();  // "The connection was lost."
    {
      // "A TLS error occurred" alone does not say which: the library's log names the cause
      // (a certificate that does not verify, a key that does not fit).
      std::lock_guard<std::mutex> lock(logMutex_);
      if (result == MOSQ_ERR_TLS && !libraryErrors_.empty()) reason += " (" + libraryErrors_ + ")";
      libraryErrors_.clear();
    }
    if (connectedAt_) {
      const auto up = std::chrono::steady_clock::now() - *connectedAt_;
      if (up >= kSteadyConnection) {
        delaySeconds_ = 0;
      } else {
        reason +=
            " " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(up).count()) +
            " s after connecting (another client may use the client id " + settings_.clientId + ")";
      }
    }
    if (!BackOff(reason)) break;
  }
}

bool MqttClient::BackOff(const std::string& reason) {
  // The delay doubles from the least to the most configured; the sleep is drawn from its upper
  // half, so that gateways that lost one broker together come back spread out.
  static thread_local std::minstd_rand random{std::random_device{}()};
  delaySeconds_ =
      std::clamp(delaySeconds_ * 2, settings_.reconnectMinSeconds, settings_.reconnectMaxSeconds);
  const int ms = delaySeconds_ * 1000;
  const int sleepMs = std::uniform_int_distribution<int>(ms / 2, ms)(random);
  say("broker " + where(settings_) + ": " + reason + "; next attempt in " +
      std::to_string((sleepMs + 500) / 1000) + " s");
  std::unique_lock<std::mutex> lock(mutex_);
  return !changed_.wait_for(lock, std::chrono::milliseconds(sleepMs),
                            [this] { return stopping_.load(); });
}

void MqttClient::OnConnect(mosquitto*, void* self, int result) {
  auto* client = static_cast<MqttClient*>(self);
  if (result != 0) {
    say("broker " + where(client->settings_) +
        " refused the session: " + mosquitto_connack_string(result));
    return;
  }
  say("connected to " + where(client->settings_));
  client->connectedAt_ = std::chrono::steady_clock::now();
  client->unacknowledged_ = 0;
  {
    std::lock_guard<std::mutex> lock(client->mutex_);
    client->subscribing_.clear();  // a lost connection's subscriptions are never answered
  }
  client->connected_ = true;
  if (client->handlers_.connected) client->handlers_.connected();
}

void MqttClient::OnDisconnect(mosquitto*, void* self, int) {
  auto* client = static_cast<MqttClient*>(self);
  if (client->connected_.exchange(false) && !client->stopping_) {
    say("connection to " + where(client->settings_) + " lost");
  }
}

void MqttClient::OnPublish(mosquitto*, void* self, int mid) {
  auto* client = static_cast<MqttClient*>(self);
  if (--client->unacknowledged_ <= kMostUnacknowledged / 2 && client->refused_.exchange(false) &&
      client->handlers_.drained) {
    client->handlers_.drained();
  }
  {
    std::lock_guard<std::mutex> lock(client->mutex_);
    if (mid != client->lastMid_) return;
    client->lastAcknowledged_ = true;
  }
  client->changed_.notify_all();
}

void MqttClient::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
  auto* client = static_cast<MqttClient*>(self);
  if (!client->handlers_.message || message->topic == nullptr) return;
  const std::string payload = message->payloadlen > 0
                                  ? std::string(static_cast<const char*>(message->payload),
                                                static_cast<size_t>(message->payloadlen))
                                  : std::string();
  client->handlers_.message(message->topic, payload, message->retain);
}

void MqttClient::OnSubscribe(mosquitto*, void* self, int mid, int count, const int* granted) {
  auto* client = static_cast<MqttClient*>(self);
  constexpr int kRefused = 0x80;
  const bool refused =
      std::any_of(granted, granted + count, [](int qos) { return qos >= kRefused; });
  std::string filter;
  {
    std::lock_guard<std::mutex> lock(client->mutex_);
    filter = client->subscribing_[mid];
    client->subscribing_.erase(mid);
  }
  // Told once: a broker's access rules refuse the same subscriptions at every connect.
  if (refused && !client->toldRefusedSubscription_) {
    client->toldRefusedSubscription_ = true;
    say("broker " + where(client->settings_) + " refused the subscription to " + filter +
        ": its access rules may not let this client read it");
  }
  if (client->handlers_.subscribed) client->handlers_.subscribed(mid, !refused);
}

void MqttClient::OnLog(mosquitto*, void* self, int level, const char* text) {
  if ((level & MOSQ_LOG_ERR) == 0 || text == nullptr) return;
  auto* client = static_cast<MqttClient*>(self);
  constexpr size_t kMostKept = 512;  // a few lines: the first say what failed
  std::lock_guard<std::mutex> lock(client->logMutex_);
  if (client->libraryErrors_.size() >= kMostKept) return;
  if (!client->libraryErrors_.empty()) client->libraryErrors_ += "; ";
  client->libraryErrors_ += text;
}
