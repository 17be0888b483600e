// brix-gateway end to end over MQTT: a mosquitto broker started by the test, mosquitto_sub and
// mosquitto_pub as clients, and the gateway attached to a served virtual controller (the
// built-in one) that brix changes and reads from outside, as the plant would.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "mqtt_rig.h"
#include "support/loopback_port.h"

namespace {

constexpr const char* kPrefix = "test/c1";

std::string topic(const std::string& point) {
  return std::string(kPrefix) + "/" + point;
}

// A payload that is JSON whose key holds want.
std::function<bool(const std::string&)> holds(const char* key, nlohmann::json want) {
  return [key, want](const std::string& payload) {
    const nlohmann::json json = nlohmann::json::parse(payload, nullptr, false);
    return json.is_object() && json.contains(key) && json[key] == want;
  };
}

class MqttGateway : public ::testing::Test {
 protected:
  // The gateway's configuration: slot 4's outputs are its own, Modbus is off, the broker is
  // retried every second, and prefixLine names the controller.
  std::string Config(const std::string& mqtt, const std::string& prefixLine) const {
    return top_ + "owned = " + owned_ + "\n[modbus]\n" + modbus_ +
           "[mqtt]\nport = " + std::to_string(broker_->port()) +
           "\nreconnect_max = " + std::to_string(reconnectMax_) + "\n" + prefixLine + mqtt;
  }

  void StartGateway(const std::string& mqtt = "",
                    const std::string& prefixLine = std::string("prefix = \"") + kPrefix + "\"\n") {
    ASSERT_NE(broker_->port(), 0) << "the broker did not start";
    gateway_ = startGateway(controller_, work_.write("gateway.toml", Config(mqtt, prefixLine)));
  }

  // A subscriber to everything of the controller that has seen the gateway come online.
  std::unique_ptr<Subscriber> Watch() const {
    auto subscriber = std::make_unique<Subscriber>(*broker_, std::string(kPrefix) + "/#");
    EXPECT_NE(subscriber->waitForMessage(topic("status"), holds("online", true)), "")
        << gateway_->err();
    return subscriber;
  }

  // Sends a command and returns the gateway's reply.
  nlohmann::json Command(const Subscriber& watch, const std::string& point,
                         const std::string& payload, int id) const {
    EXPECT_TRUE(mqtt_Publish(*broker_, topic(point) + "/set", payload));
    const std::string reply = watch.waitForMessage(topic(point) + "/set/reply", holds("id", id));
    return nlohmann::json::parse(reply, nullptr, false);
  }

  // What the broker keeps under the prefix now: the lines a new subscriber gets before a marker
  // published after its retained burst.
  std::vector<std::string> Retained() const {
    Subscriber late(*broker_, std::string(kPrefix) + "/#");
    EXPECT_NE(late.waitForMessage(topic("status"), [](const std::string&) { return true; }), "");
    EXPECT_TRUE(mqtt_Publish(*broker_, topic("marker"), "end"));
    EXPECT_NE(late.waitForMessage(topic("marker"), [](const std::string&) { return true; }), "");
    return late.lines();
  }

  std::string top_;  // further top-level keys
  std::string owned_ = "[\"slot4/do/*\"]";
  std::string modbus_ = "enabled = false\n";
  int reconnectMax_ = 1;
  ServedController controller_;
  TempDir work_;
  std::unique_ptr<Broker> broker_ = std::make_unique<Broker>();
  std::unique_ptr<Child> gateway_;
};

TEST_F(MqttGateway, AnInputFlippedOnTheControllerReachesTheSubscriber) {
  StartGateway();
  const auto watch = Watch();
  // The built-in slot 0 has inputs 0x5A: input 0 is off, input 1 on, both retained.
  EXPECT_NE(watch->waitForMessage(topic("slot0/di/0"), holds("value", false)), "");
  EXPECT_NE(watch->waitForMessage(topic("slot0/di/1"), holds("value", true)), "");
  ASSERT_NE(controller_.brix({"sim", "set", "di", "0", "0x5B"}), "");
  EXPECT_NE(watch->waitForMessage(topic("slot0/di/0"), holds("value", true)), "");
  // Report by exception: inputs that did not change are not sent again.
  int sent = 0;
  for (const std::string& line : watch->lines()) sent += line.rfind(topic("slot0/di/1 "), 0) == 0;
  EXPECT_EQ(sent, 1);
  // A late subscriber gets the current state from the broker (retained).
  Subscriber late(*broker_, topic("slot0/di/0"));
  EXPECT_NE(late.waitForMessage(topic("slot0/di/0"), holds("value", true)), "");
}

TEST_F(MqttGateway, ACommandToAnOwnedOutputReachesTheModule) {
  // The gateway leaves a latch another program wrote as it is, and does not know it until it
  // writes it: its state has no value.
  controller_.brix({"do", "4", "0x81"});
  StartGateway();
  const auto watch = Watch();
  EXPECT_NE(watch->waitForMessage(topic("slot4/do/3"), holds("value", nullptr)), "");
  EXPECT_NE(controller_.brix({"sim", "get", "do", "4"}).find("outputs 0x81"), std::string::npos);
  const nlohmann::json reply = Command(*watch, "slot4/do/3", R"({"value":true,"id":1})", 1);
  EXPECT_EQ(reply["ok"], true) << reply;
  // The first write sets the bits the gateway never wrote to 0.
  EXPECT_NE(controller_.brix({"sim", "get", "do", "4"}).find("outputs 0x08"), std::string::npos);
  EXPECT_NE(watch->waitForMessage(topic("slot4/do/3"), holds("value", true)), "");
  EXPECT_EQ(Command(*watch, "slot4/do/3", R"({"value":0,"id":2})", 2)["ok"], true);
  EXPECT_NE(controller_.brix({"sim", "get", "do", "4"}).find("outputs 0x00"), std::string::npos);
}

TEST_F(MqttGateway, EveryOtherCommandIsAnsweredWithAnErrorAndNeverApplied) {
  StartGateway();
  const auto watch = Watch();
  const std::string before = controller_.brix({"sim", "get", "do", "0"});
  struct Case {
    const char* point;
    const char* payload;
    const char* error;
  } cases[] = {
      {"slot0/do/1", R"({"value":true,"id":1})", "not_owned"},   // the control program's
      {"slot0/di/1", R"({"value":false,"id":2})", "not_owned"},  // an input
      {"slot4/do/2", R"({"value":2,"id":3})", "bad_value"},
  };
  int id = 0;
  for (const Case& c : cases) {
    const nlohmann::json reply = Command(*watch, c.point, c.payload, ++id);
    EXPECT_EQ(reply["ok"], false) << c.point << reply;
    EXPECT_EQ(reply["error"], c.error) << c.point << reply;
  }
  ASSERT_TRUE(mqtt_Publish(*broker_, topic("slot4/do/2/set"), "on"));
  EXPECT_NE(watch->waitForMessage(topic("slot4/do/2/set/reply"), holds("error", "bad_payload")),
            "");
  EXPECT_EQ(controller_.brix({"sim", "get", "do", "0"}), before);
  EXPECT_NE(controller_.brix({"sim", "get", "do", "4"}).find("outputs 0x00"), std::string::npos);
}

// Commands for ids the map lacks get no answer: those of a controller whose prefix lies below
// this one are that controller's to answer, and an answer beside its own would contradict it.
TEST_F(MqttGateway, CommandsForIdsTheMapLacksGetNoReply) {
  // A remote module makes the map's ids four levels deep, as deep as cell7/slot4/do/3.
  StartGateway(
      "[[lines]]\ncom = 8\nbaud = 115200\n[[lines.modules]]\naddress = 1\nkind = "
      "\"digital\"\ninputs = 8\noutputs = 8\n");
  const auto watch = Watch();
  for (const char* other : {"cell7/slot4/do/3", "cell7/com8/remote1/do/0", "slot9/do/1"}) {
    ASSERT_TRUE(mqtt_Publish(*broker_, topic(other) + "/set", "true"));
  }
  // Commands are answered in order: once a later one is, the others would have been.
  EXPECT_EQ(Command(*watch, "slot4/do/3", R"({"value":false,"id":1})", 1)["ok"], true);
  for (const std::string& line : watch->lines()) {
    EXPECT_TRUE(line.find("/set/reply ") == std::string::npos ||
                line.rfind(topic("slot4/do/3/set/reply "), 0) == 0)
        << line;
  }
  EXPECT_NE(controller_.brix({"sim", "get", "do", "4"}).find("outputs 0x00"), std::string::npos);
}

// A retained command reaches the gateway that is subscribed as any other; a gateway that
// subscribes later gets it from the broker's store and refuses it, so an old command is not
// applied again at each start or reconnect.
TEST_F(MqttGateway, ARetainedCommandIsAppliedOnceNotAtEachSubscription) {
  StartGateway();
  auto watch = Watch();
  ASSERT_TRUE(mqtt_Publish(*broker_, topic("slot4/do/5/set"), "true", {"-r"}));
  EXPECT_NE(watch->waitForMessage(topic("slot4/do/5/set/reply"), holds("ok", true)), "");
  EXPECT_NE(controller_.brix({"sim", "get", "do", "4"}).find("outputs 0x20"), std::string::npos);
  ASSERT_NE(controller_.brix({"do", "4", "0", "-c", "8"}), "");
  gateway_->signal(SIGTERM);
  EXPECT_EQ(gateway_->wait(), 0) << gateway_->err();
  StartGateway();
  EXPECT_NE(watch->waitForMessage(topic("slot4/do/5/set/reply"), holds("error", "bad_payload")),
            "");
  EXPECT_NE(controller_.brix({"sim", "get", "do", "4"}).find("outputs 0x00"), std::string::npos);
}

// Without a prefix the controller is named by its serial number; a controller whose number cannot
// be read is not given a guessed name that another controller might share.
TEST_F(MqttGateway, WithoutAPrefixTheSerialNumberNamesTheController) {
  StartGateway("", "");
  Subscriber watch(*broker_, "brix/+/status");
  EXPECT_NE(watch.waitForMessage("brix/01D3A4B5C6E7F8B3/status", holds("online", true)), "")
      << gateway_->err();
  gateway_->signal(SIGTERM);
  EXPECT_EQ(gateway_->wait(), 0);

  ASSERT_NE(controller_.brix({"sim", "set", "serial-number-fault", "absent"}), "");
  StartGateway("", "");
  EXPECT_EQ(gateway_->wait(), 1);
  EXPECT_NE(gateway_->err().find("serial number cannot be read"), std::string::npos)
      << gateway_->err();
}

// A state the broker keeps for a point the gateway no longer publishes (an output it no longer
// owns and cannot read back, a module taken out of the configuration) is cleared when the
// gateway connects; states of a controller whose prefix lies below this one are left alone.
TEST_F(MqttGateway, RetainedStatesOfPointsNoLongerPublishedAreCleared) {
  StartGateway();
  // An owned latch nobody has written yet is published as unknown.
  EXPECT_NE(Watch()->waitForMessage(topic("slot4/do/3"), holds("value", nullptr)), "");
  gateway_->signal(SIGTERM);
  EXPECT_EQ(gateway_->wait(), 0);
  const std::string old = R"({"value":true,"ts":1})";
  ASSERT_TRUE(mqtt_Publish(*broker_, topic("com7/remote9/di/0"), old, {"-r"}));
  ASSERT_TRUE(mqtt_Publish(*broker_, topic("cell7/slot0/di/0"), old, {"-r"}));
  ASSERT_TRUE(mqtt_Publish(*broker_, topic("cell7/com8/remote1/di/0"), old, {"-r"}));
  Subscriber watch(*broker_, topic("slot4/do/3"));
  ASSERT_NE(watch.waitForMessage(topic("slot4/do/3"), holds("value", nullptr)), "");
  owned_ = "[]";
  StartGateway();
  EXPECT_NE(watch.waitForMessage(
                topic("slot4/do/3"),
                [](const std::string& payload) {
                  return payload ==
                         "(null)";  // mosquitto_sub's text for the empty message that clears it
                }),
            "")
      << gateway_->err();
  const std::vector<std::string> kept = Retained();
  const auto has = [&](const std::string& head) {
    return std::any_of(kept.begin(), kept.end(),
                       [&](const std::string& line) { return line.rfind(head, 0) == 0; });
  };
  EXPECT_FALSE(has(topic("slot4/do/")));
  EXPECT_FALSE(has(topic("com7/")));
  EXPECT_TRUE(has(topic("slot0/di/1 ")));
  EXPECT_TRUE(has(topic("cell7/slot0/di/0 ")));
  EXPECT_TRUE(has(topic("cell7/com8/remote1/di/0 ")));
  // Commands are taken once the states are learnt.
  const auto commands = Watch();
  EXPECT_EQ(Command(*commands, "slot0/do/1", R"({"value":true,"id":5})", 5)["error"], "not_owned");
}

// An analog input beyond its module's range is no measurement: its state says which way with a
// null value, and a Modbus read of it fails as for a module that does not answer.
TEST_F(MqttGateway, AnAnalogInputOutOfRangeIsNoMeasurement) {
  const int modbusPort = loopback_FreePort();
  modbus_ = "port = " + std::to_string(modbusPort) + "\n";
  StartGateway(
      "[[lines]]\ncom = 8\nbaud = 115200\n[[lines.modules]]\naddress = 2\nkind = "
      "\"analog_input\"\ninputs = 8\n");
  const auto watch = Watch();
  const std::string point = topic("com8/remote2/ai/1");
  // Remote module 2's floats start at register 232 of unit 108: channel 1 is 234 and 235.
  const auto modbusRead = [&] {
    Child mbpoll({"mbpoll", "-m", "tcp", "-p", std::to_string(modbusPort), "-a", "108", "-1", "-0",
                  "-t", "3:float", "-B", "-r", "234", "-c", "1", "127.0.0.1"});
    mbpoll.wait();
    return mbpoll.out() + mbpoll.err();
  };
  struct Case {
    const char* reading;
    const char* range;
  } cases[] = {{"20", "over"}, {"-20", "under"}};
  for (const Case& c : cases) {
    ASSERT_NE(
        controller_.brix({"sim", "set", "ai", "4098", "1", "--port", "COM8", "--", c.reading}), "");
    const std::string state = watch->waitForMessage(point, holds("range", c.range));
    EXPECT_TRUE(holds("value", nullptr)(state)) << c.reading << ": " << state;
    EXPECT_NE(modbusRead().find("Target device failed to respond"), std::string::npos)
        << c.reading << ": " << modbusRead();
  }
  ASSERT_NE(controller_.brix({"sim", "set", "ai", "4098", "1", "2.5", "--port", "COM8"}), "");
  EXPECT_NE(watch->waitForMessage(point, holds("value", 2.5)), "");
  EXPECT_NE(modbusRead().find("2.5"), std::string::npos) << modbusRead();
}

// Two gateways with one client id throw each other off the broker: each connection lost soon
// after it was accepted makes the next wait longer, instead of a return within a second forever,
// and the log names the likely cause.
TEST_F(MqttGateway, TwoGatewaysWithOneClientIdBackOffAndSayWhy) {
  reconnectMax_ = 8;
  StartGateway("client_id = \"twin\"\n");
  std::unique_ptr<Child> first = std::move(gateway_);
  StartGateway("client_id = \"twin\"\n");
  const auto said = [&](const std::string& what) {
    return (first->err() + gateway_->err()).find(what) != std::string::npos;
  };
  const auto waitedLonger = [&] {
    const std::string log = first->err() + gateway_->err();
    const std::string next = "next attempt in ";
    for (size_t at = log.find(next); at != std::string::npos; at = log.find(next, at + 1)) {
      if (std::atoi(log.c_str() + at + next.size()) >= 2) return true;
    }
    return false;
  };
  EXPECT_TRUE(waitFor(
      [&] {
        return said("after connecting (another client may use the client id twin)") &&
               waitedLonger();
      },
      40000))
      << first->err() << gateway_->err();
}

// A broker whose access rules let the gateway read nothing but commands, its own birth message
// included: learning the retained states still ends, at the first command, which is applied.
TEST_F(MqttGateway, ABrokerThatLetsTheGatewayReadOnlyCommandsHasThemTaken) {
  TempDir rules;
  broker_ =
      std::make_unique<Broker>("allow_anonymous true\nacl_file " +
                               rules.write("acl",
                                           "topic write test/c1/#\ntopic read test/c1/+/+/+/set\n"
                                           "topic read test/c1/+/+/+/set/reply\n"));
  StartGateway();
  Subscriber replies(*broker_, topic("+/+/+/set/reply"));
  const std::string reply = topic("slot4/do/3/set/reply");
  const auto commanded = [&] {
    mqtt_Publish(*broker_, topic("slot4/do/3/set"), "true");
    return replies.waitForMessage(reply, holds("ok", true), 500) != "";
  };
  EXPECT_TRUE(waitFor(commanded)) << gateway_->err();
  broker_->stop();
  broker_->start();
  EXPECT_TRUE(waitFor([&] {
    const std::string err = gateway_->err();
    return err.find("connected to") != err.rfind("connected to");
  })) << gateway_->err();
  Subscriber again(*broker_, topic("+/+/+/set/reply"));
  EXPECT_TRUE(waitFor([&] {
    mqtt_Publish(*broker_, topic("slot4/do/3/set"), "false");
    return again.waitForMessage(reply, holds("ok", true), 500) != "";
  })) << gateway_->err();
}

TEST_F(MqttGateway, TheLastWillSaysOfflineWhenTheGatewayIsKilled) {
  StartGateway();
  const auto watch = Watch();
  gateway_->signal(SIGKILL);
  gateway_->wait();
  EXPECT_NE(watch->waitForMessage(topic("status"), holds("online", false)), "");
  // Retained: a subscriber that comes later learns it too.
  Subscriber late(*broker_, topic("status"));
  EXPECT_NE(late.waitForMessage(topic("status"), holds("online", false)), "");
}

TEST_F(MqttGateway, AfterTheBrokerRestartsTheGatewayComesBackWithItsState) {
  StartGateway();
  Watch();
  broker_->stop();
  ASSERT_NE(controller_.brix({"sim", "set", "di", "0", "0x5B"}), "");
  broker_->start();
  // The restarted broker kept nothing (no persistence): all it has, the gateway sent again.
  Subscriber state(*broker_, topic("slot0/di/#"));
  EXPECT_NE(state.waitForMessage(topic("slot0/di/0"), holds("value", true)), "") << gateway_->err();
  EXPECT_NE(state.waitForMessage(topic("slot0/di/6"), holds("value", true)), "");
  const auto watch = Watch();
  EXPECT_NE(gateway_->err().find("next attempt in"), std::string::npos) << gateway_->err();
  const nlohmann::json reply = Command(*watch, "slot4/do/0", R"({"value":1,"id":9})", 9);
  EXPECT_EQ(reply["ok"], true) << reply;
}

// A broker that stops taking messages (SIGSTOP) while inputs keep changing: the gateway keeps no
// more than a bounded backlog for it, and once it runs again every point ends at its latest
// state, none left behind.
TEST_F(MqttGateway, AfterAStalledBrokerEveryPointEndsAtItsLatestState) {
  top_ = "poll_interval_ms = 10\n";  // a state for every change
  StartGateway();
  Watch();
  broker_->signal(SIGSTOP);
  // Every input of slot 2 changes at each step: 32 states a poll, more than the gateway keeps.
  uint32_t inputs = 0xA5A5A5A5;
  for (int change = 0; change < 48; ++change) {
    inputs = ~inputs;
    ASSERT_NE(controller_.brix({"sim", "set", "di", "2", std::to_string(inputs)}), "");
  }
  broker_->signal(SIGCONT);
  // The backlog the gateway queued before it held back comes first; the last state of each
  // point is the one that counts.
  Subscriber state(*broker_, topic("slot2/di/#"));
  const auto settled = [&] {
    for (int bit = 0; bit < 32; ++bit) {
      const std::string point = topic("slot2/di/" + std::to_string(bit));
      if (!holds("value", ((inputs >> bit) & 1) != 0)(state.lastPayload(point))) return false;
    }
    return true;
  };
  EXPECT_TRUE(waitFor(settled)) << gateway_->err();
}

// Runs a shell command line in folder; true when it succeeded.
bool shell(const TempDir& folder, const std::string& line) {
  return Child({"sh", "-c", "cd '" + folder.path() + "' && " + line}).wait() == 0;
}

// A broker that lets in only user "plant" with its password: the gateway logs in from a file
// that only its owner can read, and refuses to start from one that others can read.
TEST_F(MqttGateway, TheGatewayLogsInFromAFileOnlyItsOwnerCanRead) {
  TempDir secrets;
  ASSERT_TRUE(shell(secrets, "mosquitto_passwd -b -c passwords plant 'pw of plant'"));
  broker_ =
      std::make_unique<Broker>("allow_anonymous false\npassword_file " + secrets.file("passwords"));
  const std::string login =
      writeWithMode(secrets, "login", "username = \"plant\"\npassword = \"pw of plant\"\n", 0644);
  StartGateway("credentials = \"" + login + "\"\n");
  EXPECT_EQ(gateway_->wait(), 1);
  EXPECT_NE(gateway_->err().find(login + ": permissions 0644 are too open"), std::string::npos)
      << gateway_->err();
  EXPECT_EQ(gateway_->err().find("pw of plant"), std::string::npos) << gateway_->err();

  chmod(login.c_str(), 0600);
  StartGateway("credentials = \"" + login + "\"\n");
  Subscriber watch(*broker_, topic("status"), {"-u", "plant", "-P", "pw of plant"});
  EXPECT_NE(watch.waitForMessage(topic("status"), holds("online", true)), "") << gateway_->err();
}

// TLS with a certificate authority made by the test: the gateway checks the broker's certificate
// against the configured authority and reaches it; against another authority it never connects.
TEST_F(MqttGateway, OverTlsTheGatewayTrustsOnlyItsAuthority) {
  TempDir pki;
  const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  ASSERT_TRUE(
      shell(pki, "openssl req -x509 " + key +
                     " -keyout ca.key -out ca.crt -days 2 -subj /CN=test-ca 2>/dev/null && "
                     "openssl req -x509 " +
                     key +
                     " -keyout other.key -out other.crt -days 2 -subj /CN=other 2>/dev/null && "
                     "openssl req " +
                     key +
                     " -keyout broker.key -out broker.csr -subj /CN=127.0.0.1 2>/dev/null && "
                     "printf 'subjectAltName=IP:127.0.0.1\\n' > ext && "
                     "openssl x509 -req -in broker.csr -CA ca.crt -CAkey ca.key "
                     "-CAcreateserial -out broker.crt -days 2 -extfile ext 2>/dev/null && "
                     "chmod 644 broker.key"));
  broker_ = std::make_unique<Broker>("allow_anonymous true\ncafile " + pki.file("ca.crt") +
                                     "\ncertfile " + pki.file("broker.crt") + "\nkeyfile " +
                                     pki.file("broker.key"));
  StartGateway("[mqtt.tls]\nca_file = \"" + pki.file("ca.crt") + "\"\n");
  Subscriber watch(*broker_, topic("#"), {"--cafile", pki.file("ca.crt")});
  EXPECT_NE(watch.waitForMessage(topic("status"), holds("online", true)), "") << gateway_->err();
  EXPECT_NE(watch.waitForMessage(topic("slot0/di/1"), holds("value", true)), "");
  gateway_->signal(SIGTERM);
  EXPECT_EQ(gateway_->wait(), 0);
  EXPECT_NE(watch.waitForMessage(topic("status"), holds("online", false)), "");

  StartGateway("[mqtt.tls]\nca_file = \"" + pki.file("other.crt") + "\"\n");
  EXPECT_TRUE(waitFor([&] { return gateway_->err().find("next attempt in") != std::string::npos; }))
      << gateway_->err();
  EXPECT_NE(gateway_->err().find("certificate verify failed"), std::string::npos)
      << gateway_->err();
  Subscriber status(*broker_, topic("status"), {"--cafile", pki.file("ca.crt")});
  EXPECT_NE(status.waitForMessage(topic("status"), holds("online", false)), "");
  EXPECT_EQ(status.waitForMessage(topic("status"), holds("online", true), 300), "");

  // A private key of the gateway's own that others can read is refused before any connection.
  StartGateway("[mqtt.tls]\nca_file = \"" + pki.file("ca.crt") + "\"\ncert_file = \"" +
               pki.file("other.crt") + "\"\nkey_file = \"" + pki.file("broker.key") + "\"\n");
  EXPECT_EQ(gateway_->wait(), 1);
  EXPECT_NE(gateway_->err().find("broker.key: permissions 0644 are too open"), std::string::npos)
      << gateway_->err();
}

}  // namespace
