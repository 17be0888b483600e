#include "mqtt_bridge.h"

#include <BrixSDK_CE.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "mqtt_client.h"
#include "mqtt_payload.h"
#include "mqtt_report.h"
#include "mqtt_settings.h"
#include "mqtt_topics.h"

namespace {

int64_t epochMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The controller's serial number, the identity that names it on a broker.
std::string serialNumber() {
  char text[17] = {};
  kor_ClearLastError();
  kor_GetSerialNumber(text);
  if (kor_GetLastError() != KOR_ERR_SUCCESS) {
    throw std::runtime_error(
        "the controller's serial number cannot be read to name it on the broker: set "
        "mqtt.prefix in the configuration");
  }
  return text;
}

// Fills in the prefix and client id from the controller's identity where they are not given.
void nameSession(MqttSettings* settings) {
  if (!settings->prefix.empty()) {
    if (settings->clientId.empty()) settings->clientId = mqtt_DefaultClientId(settings->prefix);
    return;
  }
  const std::string serial = serialNumber();
  settings->prefix = "brix/" + serial;
  if (settings->clientId.empty()) settings->clientId = "brix" + serial;
}

// The deepest point id, in topic levels.
int mostLevels(const PointMap& map) {
  int most = 1;
  for (const Point& point : map.points) {
    int levels = 1;
    for (char c : point.id) levels += c == '/';
    most = std::max(most, levels);
  }
  return most;
}

class MqttBridge : public ProtocolHalf {
 public:
  MqttBridge(const GatewayContext& context, const MqttSettings& settings)
      : map_(context.map),
        table_(context.table),
        writer_(context.writer),
        topics_(settings.prefix),
        report_(context.map, settings.deadband) {}

  void Start(const MqttSettings& settings) {
    std::unique_ptr<MqttCredentials> credentials;
    std::string error;
    if (!settings.credentialsFile.empty()) {
      credentials = std::make_unique<MqttCredentials>();
      if (!mqtt_ReadCredentials(settings.credentialsFile, credentials.get(), &error)) {
        throw std::runtime_error(error);
      }
    }
    MqttClient::Handlers handlers;
    handlers.connected = [this] { OnConnected(); };
    handlers.drained = [this] { Wake(); };
    handlers.message = [this](const std::string& topic, const std::string& payload, bool retained) {
      OnMessage(topic, payload, retained);
    };
    handlers.subscribed = [this](int mid, bool granted) { OnSubscribed(mid, granted); };
    client_ =
        MqttClient::Create(settings, credentials.get(), Offline(), std::move(handlers), &error);
    if (!client_) throw std::runtime_error(error);
    listener_ = table_.Subscribe([this](const Snapshot&, const std::vector<size_t>&) { Wake(); });
    publisher_ = std::thread([this] { Publish(); });
    client_->Start();
  }

  void Stop() override {
    table_.Unsubscribe(listener_);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    publisher_.join();
    client_->Stop(Offline());
  }

 private:
  MqttMessage Offline() const { return {topics_.Status(), mqtt_StatusPayload(false, 0), true}; }

  void Wake() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      news_ = true;
    }
    wake_.notify_one();
  }

  // On the session's thread, after each accepted connect: the birth message and every point
  // again (a restarted broker has lost its retained state). First the gateway learns which
  // states the broker keeps under the prefix, so that those of points it no longer publishes
  // are cleared rather than left to tell an old value; it takes commands once that is done.
  void OnConnected() {
    sweeping_ = true;
    kept_.clear();
    sweepMid_ = -1;
    client_->Subscribe(topics_.Everything(), &sweepMid_);
    client_->Publish({topics_.Status(), mqtt_StatusPayload(true, map_.points.size()), true},
                     /*bounded=*/false);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      resend_ = true;
    }
    wake_.notify_one();
  }

  void OnSubscribed(int mid, bool granted) {
    if (sweeping_ && mid == sweepMid_ && !granted) EndSweep();
  }

  // The broker sends the retained messages of a new subscription before any message published
  // after it, the gateway's own birth message among them: the first message without the retain
  // flag ends what it keeps.
  void EndSweep() {
    sweeping_ = false;
    for (const std::string& id : kept_) {
      const Point* point = map_.Find(id);
      if (point != nullptr && point->readable) continue;
      client_->Publish({topics_.Point(id), "", true}, /*bounded=*/false);  // clears it
    }
    kept_.clear();
    // The commands first, then the wide subscription goes: no command is missed in between.
    for (const std::string& filter : topics_.CommandFilters(mostLevels(map_))) {
      client_->Subscribe(filter);
    }
    client_->Unsubscribe(topics_.Everything());
  }

  // On the session's thread: one command, answered on the point's reply topic. A command the
  // broker kept (retained) would be applied again at every reconnect; it is refused.
  void OnMessage(const std::string& topic, const std::string& payload, bool retained) {
    if (sweeping_) {
      if (retained) {
        // Retained commands come again with the command subscriptions, and are refused there.
        if (const std::optional<std::string> id = topics_.StatePoint(topic)) kept_.insert(*id);
        return;
      }
      EndSweep();
    }
    // Ids the map lacks get no answer: they may be the points of a controller whose prefix lies
    // below this one (PREFIX/cell7/slot0/do/1/set), which answers them itself.
    const std::optional<std::string> id = topics_.CommandedPoint(topic);
    if (!id || map_.Find(*id) == nullptr) return;
    MqttCommand command;
    std::string error;
    std::string reply;
    if (retained) {
      reply = mqtt_MalformedReply(*id,
                                  "a retained command is not applied: publish it without "
                                  "the retain flag (and clear the retained one)");
    } else if (!mqtt_ParseCommand(payload, &command, &error)) {
      reply = mqtt_MalformedReply(*id, error);
    } else {
      reply = mqtt_ReplyPayload(map_, *id, command, writer_.Write(*id, command.value));
    }
    client_->Publish({topics_.Reply(*id), reply, false}, /*bounded=*/false);
  }

  // The publisher thread: sends what is news whenever the table changes or the session
  // (re)connects, and sleeps otherwise.
  void Publish() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      wake_.wait(lock, [this] { return stopping_ || news_ || resend_; });
      if (stopping_) return;
      const bool resend = resend_;
      news_ = resend_ = false;
      lock.unlock();
      if (resend) report_.Forget();
      SendNews(*table_.Current());
      lock.lock();
    }
  }

  void SendNews(const Snapshot& snapshot) {
    const int64_t now = epochMs();
    for (size_t index = 0; index < map_.points.size(); ++index) {
      const PointValue& value = snapshot.values[index];
      if (!map_.points[index].readable || !report_.IsNews(index, value)) continue;
      // A state the session cannot take now is sent once it can: after the next connect, or
      // when the broker has caught up.
      if (!client_->Publish({topics_.Point(map_.points[index].id),
                             mqtt_StatePayload(map_, index, value, now), true})) {
        return;
      }
      report_.Sent(index, value);
    }
  }

  const PointMap& map_;
  PointTable& table_;
  PointWriter& writer_;
  MqttTopics topics_;
  ExceptionReport report_;  // the publisher thread's own
  std::unique_ptr<MqttClient> client_;
  // The session thread's own: learning the retained states after a connect.
  bool sweeping_ = false;
  int sweepMid_ = -1;
  std::set<std::string> kept_;  // point ids with a retained state on the broker
  int listener_ = 0;
  std::thread publisher_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool news_ = false;
  bool resend_ = false;
  bool stopping_ = false;
};

}  // namespace

std::unique_ptr<ProtocolHalf> mqtt_Start(const GatewayContext& context) {
  MqttSettings settings = mqtt_ReadSettings(context.config);
  if (!settings.enabled) return nullptr;
  nameSession(&settings);
  auto bridge = std::make_unique<MqttBridge>(context, settings);
  bridge->Start(settings);
  return bridge;
}
