// The MQTT half's own rules, without a broker: which commands are taken, which readings are news,
// which topics are commands, and which secret files are used.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>

#include "gateway_config.h"
#include "mqtt_credentials.h"
#include "mqtt_payload.h"
#include "mqtt_report.h"
#include "mqtt_rig.h"
#include "mqtt_settings.h"
#include "mqtt_topics.h"
#include "private_file.h"

namespace {

MqttSettings settingsOf(const std::string& mqtt) {
  return mqtt_ReadSettings(config_Parse("[mqtt]\n" + mqtt, "/etc/brix-gateway/gateway.toml"));
}

TEST(MqttSettings, DefaultsAndPathsFromTheConfigurationsFolder) {
  // No [mqtt] table means MQTT is off. The table's mere presence turns it on, since settingsOf
  // writes no enabled key.
  EXPECT_FALSE(mqtt_ReadSettings(config_Parse("", "gateway.toml")).enabled);
  const MqttSettings settings = settingsOf("credentials = \"mqtt-login\"\n[mqtt.tls]\n");
  EXPECT_TRUE(settings.enabled);
  EXPECT_EQ(settings.host, "127.0.0.1");
  // A relative file name is joined to the folder of the configuration file, not to the working
  // directory.
  EXPECT_EQ(settings.credentialsFile, "/etc/brix-gateway/mqtt-login");
  // An empty [mqtt.tls] table is enough to switch TLS on.
  EXPECT_TRUE(settings.tls.enabled);
}

// Each refused setting is named with its file and line; a login is never sent unencrypted over a
// network unless the configuration says that network may carry it.
TEST(MqttSettings, RefusedSettingsNameTheirKey) {
  struct Case {
    const char* mqtt;
    const char* says;  // "" for settings that are taken
  } cases[] = {
      {"prefix = \"plant/#\"\n", "gateway.toml:2: mqtt.prefix the topic prefix"},
      {"deadband = -1\n", "mqtt.deadband must be a number"},
      {"deadband = nan\n", "mqtt.deadband must be a number"},
      {"deadband = 0.5\nport = 70000\n", "mqtt.port must be 0..65535"},
      {"reconnect_min = 10\nreconnect_max = 5\n", "mqtt.reconnect_max must be 10..3600"},
      {"user = \"plant\"\n", "unknown key mqtt.user"},
      {"[mqtt.tls]\ncert_file = \"c.crt\"\n", "mqtt.tls.cert_file needs key_file beside it"},
      {"host = \"10.0.0.5\"\ncredentials = \"login\"\n", "would send the password to 10.0.0.5"},
      {"host = \"10.0.0.5\"\ncredentials = \"login\"\nplain_login = true\n", ""},
      {"host = \"10.0.0.5\"\ncredentials = \"login\"\n[mqtt.tls]\n", ""},
      {"host = \"broker.plant\"\n", ""},
      {"host = \"127.0.0.2\"\ncredentials = \"login\"\n", ""},
      {"host = \"::1\"\ncredentials = \"login\"\n", ""},
      {"host = \"localhost\"\ncredentials = \"login\"\n", ""},
  };
  for (const Case& c : cases) {
    // Fresh for each case, so an error still empty after the call means nothing was thrown.
    std::string error;
    try {
      // Only the throw matters here, so the settings are dropped. An exception other than
      // ConfigError is not caught and fails the test.
      settingsOf(c.mqtt);
    } catch (const ConfigError& failure) {
      error = failure.what();
    }
    // The empty fragment needs its own branch: find("") succeeds at position 0 in any string, so
    // the other branch would accept a refusal as well.
    if (*c.says == '\0') {
      EXPECT_EQ(error, "") << c.mqtt;
    } else {
      EXPECT_NE(error.find(c.says), std::string::npos) << c.mqtt << " -> " << error;
    }
  }
}

TEST(MqttSettings, DefaultClientIdsDifferPerPrefixAndFitEveryBroker) {
  // The first three differ only in their separator, so an id made by just dropping what is not
  // alphanumeric would be plantc1 for all of them. The fourth has 39 characters and cannot fit
  // whole into 23.
  const std::vector<std::string> prefixes{"plant/c1", "plant-c1", "plant_c1",
                                          "site/hall/line/cell/with/a/long/name/c1", "p"};
  std::set<std::string> ids;
  for (const std::string& prefix : prefixes) {
    const std::string id = mqtt_DefaultClientId(prefix);
    // MQTT 3.1.1 obliges a server to accept client ids of 1 to 23 bytes made of digits and
    // letters; longer ids or other characters are at the broker's discretion.
    EXPECT_LE(id.size(), 23u) << id;
    EXPECT_TRUE(std::all_of(id.begin(), id.end(), [](char c) { return std::isalnum(c) != 0; }))
        << id;
    // The id must follow from the prefix alone, with nothing random or counted in it, so a second
    // call has to give the same one.
    EXPECT_EQ(mqtt_DefaultClientId(prefix), id);
    ids.insert(id);
  }
  // The set drops duplicates, so equal sizes prove that no two prefixes share an id.
  EXPECT_EQ(ids.size(), prefixes.size());
}

TEST(MqttCommand, TakesBooleansFiniteNumbersAndTheirObjectForm) {
  // The expected id is JSON text, not the bare value: a string keeps its quotes and an object
  // comes back without spaces. An empty id means the command had none. For refused payloads the
  // value and id columns are not looked at.
  struct Case {
    const char* payload;
    bool taken;
    double value;
    const char* id;
  } cases[] = {
      {"true", true, 1, ""},
      {"false", true, 0, ""},
      {"1", true, 1, ""},
      {"-2.5", true, -2.5, ""},
      {R"({"value": 7.25})", true, 7.25, ""},
      {R"({"value": true, "id": "op-17"})", true, 1, R"("op-17")"},
      {R"({"value": 1, "id": {"n": [1, 2]}})", true, 1, R"({"n":[1,2]})"},
      {"", false, 0, ""},
      {"on", false, 0, ""},
      {R"("1")", false, 0, ""},
      {"null", false, 0, ""},
      {"[1]", false, 0, ""},
      {"1e999", false, 0, ""},  // not finite once read
      {"NaN", false, 0, ""},
      {R"({"id": 3})", false, 0, ""},
      {R"({"value": 1, "force": true})", false, 0, ""},
      {R"({"value": "1"})", false, 0, ""},
      {"{\"value\": 1", false, 0, ""},  // truncated
  };
  for (const Case& c : cases) {
    MqttCommand command;
    std::string error;
    EXPECT_EQ(mqtt_ParseCommand(c.payload, &command, &error), c.taken) << c.payload;
    if (!c.taken) {
      EXPECT_FALSE(error.empty()) << c.payload;
      continue;
    }
    // Exact comparison works because the fractions used, 2.5 and 7.25, have exact binary forms.
    EXPECT_EQ(command.value, c.value) << c.payload;
    EXPECT_EQ(command.id, c.id) << c.payload;
  }
}

TEST(MqttCommand, RefusesLongPayloadsAndDeepNestingWithoutHarm) {
  MqttCommand command;
  std::string error;
  // Leading spaces are valid JSON, so only the length of 2001 bytes can be the reason for refusal.
  EXPECT_FALSE(mqtt_ParseCommand(std::string(2000, ' ') + "1", &command, &error));
  // Well-formed but 500 arrays deep: the parser has to return an error rather than run out of
  // stack.
  const std::string deep = std::string(500, '[') + std::string(500, ']');
  EXPECT_FALSE(mqtt_ParseCommand(deep, &command, &error));
}

TEST(MqttTopics, OnlyPrefixPointSetIsACommand) {
  const MqttTopics topics("plant/line2/c7");
  EXPECT_EQ(topics.CommandedPoint("plant/line2/c7/slot3/do/5/set"), "slot3/do/5");
  EXPECT_EQ(topics.CommandedPoint("plant/line2/c7/com8/remote1/ao/0/set"), "com8/remote1/ao/0");
  for (const char* other :
       {"plant/line2/c7/slot3/do/5", "plant/line2/c7/slot3/do/5/set/reply", "plant/line2/c7/set",
        "plant/line2/c7//set", "plant/line2/c8/slot3/do/5/set", "plant/line2/c7x/slot3/do/5/set",
        "plant/line2/c7/status"}) {
    // Two of these test the edges of the match: c7//set has an empty point, and c7x begins with
    // the prefix's characters but is another level, so the slash after the prefix must be part of
    // the comparison.
    EXPECT_FALSE(topics.CommandedPoint(other).has_value()) << other;
  }
  // The filters match commands of every depth up to the deepest id, and never a state or reply.
  EXPECT_EQ(topics.CommandFilters(2),
            (std::vector<std::string>{"plant/line2/c7/+/set", "plant/line2/c7/+/+/set"}));
}

TEST(MqttTopics, OnlyTopicsShapedAsPointIdsAreStates) {
  // The topics object knows only the prefix and no point map, so StatePoint judges by shape:
  // com8/remote12/cnt/0 counts as a state whether or not such a module is configured.
  const MqttTopics topics("rv/c1");
  EXPECT_EQ(topics.StatePoint("rv/c1/slot3/do/5"), "slot3/do/5");
  EXPECT_EQ(topics.StatePoint("rv/c1/com8/remote12/cnt/0"), "com8/remote12/cnt/0");
  for (const char* other :
       {"rv/c1/status", "rv/c1/slot3/do/5/set", "rv/c1/slot3/do/5/set/reply", "rv/c1/slot/do/5",
        "rv/c1/slot3/xx/5", "rv/c1/slot3/do/", "rv/c1/slot3/do/5x", "rv/c1/cell7/slot3/do/5",
        "rv/c1/cell7/com8/remote1/di/0", "rv/c1/com8/slot3/do/5", "rv/c2/slot3/do/5",
        "rv/c1slot3/do/5"}) {
    // The cell7 topics are shaped like points of a controller with the prefix rv/c1/cell7. Taking
    // them for this controller's states would mix the two up.
    EXPECT_FALSE(topics.StatePoint(other).has_value()) << other;
  }
}

TEST(MqttTopics, PrefixIsLevelsWithoutWildcards) {
  std::string error;
  for (const char* good : {"brix/01D3A4B5C6E7F8B3", "plant", "site a/hall 2/c-7"}) {
    EXPECT_TRUE(mqtt_PrefixIsValid(good, &error)) << good << ": " << error;
  }
  // These are std::string because of the embedded NUL: as a C string that entry would end at "pl",
  // a valid prefix. The last entry is not valid UTF-8, and topics starting with $ are set apart
  // for the broker's own use.
  for (const std::string& bad :
       std::vector<std::string>{"", "/plant", "plant/", "plant//c1", "plant/+", "plant/#",
                                "$SYS/c1", std::string("pl\0nt", 5), "pl\xff"}) {
    EXPECT_FALSE(mqtt_PrefixIsValid(bad, &error)) << bad;
  }
}

// Two modules: an analog input in engineering units and one in raw counts, a digital input.
PointMap analogMap() {
  // The tests below refer to points by index: 0 is the engineering value, 1 the raw count, 2 the
  // bit. Ids stay empty, so a test that looks points up by id must fill them in.
  PointMap map;
  map.modules.resize(2);
  map.modules[1].raw = true;
  map.points.resize(3);
  map.points[0].type = PointType::kAnalogInput;
  map.points[1].type = PointType::kAnalogInput;
  map.points[1].module = 1;
  map.points[2].type = PointType::kDigitalInput;
  return map;
}

TEST(MqttReport, AnalogValuesWaitForTheDeadbandMeasuredFromWhatWasSent) {
  const PointMap map = analogMap();
  ExceptionReport report(map, 0.1);
  const PointValue first{5.0, true};
  EXPECT_TRUE(report.IsNews(0, first));
  // IsNews only compares; the reference moves when Sent is called. The checks that follow are
  // therefore all measured from 5.0, not from each other.
  report.Sent(0, first);
  EXPECT_FALSE(report.IsNews(0, {5.0, true}));
  EXPECT_FALSE(report.IsNews(0, {5.06, true}));
  // A drift in small steps is sent once it adds up to the deadband.
  EXPECT_TRUE(report.IsNews(0, {5.1, true}));
  // In doubles both 5.1 - 5.0 and 5.0 - 4.9 come out slightly below 0.1, so a bare "difference >=
  // deadband" would fail here. A change of exactly one deadband must count in spite of rounding.
  EXPECT_TRUE(report.IsNews(0, {4.9, true}));
  // A module that stops answering is news at once, and so is its return.
  EXPECT_TRUE(report.IsNews(0, {5.0, false}));
  report.Sent(0, {5.0, false});
  // Without a valid value the number is meaningless: 0 and 5.0 are the same state here. The return
  // to 5.0 is news although 5.0 was also the last valid value sent.
  EXPECT_FALSE(report.IsNews(0, {0, false}));
  EXPECT_TRUE(report.IsNews(0, {5.0, true}));
  // So is an input that goes beyond its range, and from over to under it.
  EXPECT_TRUE(report.IsNews(0, {0, false, OutOfRange::kOver}));
  report.Sent(0, {0, false, OutOfRange::kOver});
  EXPECT_FALSE(report.IsNews(0, {0, false, OutOfRange::kOver}));
  EXPECT_TRUE(report.IsNews(0, {0, false, OutOfRange::kUnder}));
  // No answer, over and under are three separate states, so going from over to a plain missing
  // value is news too.
  EXPECT_TRUE(report.IsNews(0, {0, false}));
  // Raw counts and bits are sent at every change, and everything after Forget.
  report.Sent(1, {1000, true});
  report.Sent(2, {0, true});
  EXPECT_TRUE(report.IsNews(1, {1001, true}));
  EXPECT_TRUE(report.IsNews(2, {1, true}));
  EXPECT_FALSE(report.IsNews(2, {0, true}));
  // The line above shows that this same value is not news; after Forget there is no reference left
  // to compare it with.
  report.Forget();
  EXPECT_TRUE(report.IsNews(2, {0, true}));
}

TEST(MqttReport, ZeroDeadbandSendsEveryChangeAndNothingElse) {
  const PointMap map = analogMap();
  // With a deadband of 0 the test "difference >= deadband" would hold for an unchanged value too,
  // as 0 >= 0, so equality has to be ruled out separately.
  ExceptionReport report(map, 0);
  report.Sent(0, {1.5, true});
  EXPECT_FALSE(report.IsNews(0, {1.5, true}));
  // Floats near 1.5 are about 1.2e-7 apart, so these two values stay distinct even if narrowed to
  // float.
  EXPECT_TRUE(report.IsNews(0, {1.5000001, true}));
}

TEST(MqttPayload, StatesCarryTheirKindOfValue) {
  PointMap map = analogMap();
  // Whole strings are compared, which fixes the key order as well: value, then range if there is
  // one, then ts, the last argument unchanged.
  EXPECT_EQ(mqtt_StatePayload(map, 2, {1, true}, 5), R"({"value":true,"ts":5})");
  EXPECT_EQ(mqtt_StatePayload(map, 1, {4095, true}, 5), R"({"value":4095,"ts":5})");
  EXPECT_EQ(mqtt_StatePayload(map, 0, {-2.5, true}, 5), R"({"value":-2.5,"ts":5})");
  // Engineering values are floats, shown in their shortest form.
  EXPECT_EQ(mqtt_StatePayload(map, 0, {5.123f, true}, 5), R"({"value":5.123,"ts":5})");
  // Widened to double, -0.1f is about -0.1000000015, so the shortest form has to be worked out
  // from the float.
  EXPECT_EQ(mqtt_StatePayload(map, 0, {-0.1f, true}, 5), R"({"value":-0.1,"ts":5})");
  // The number held beside a false flag must not leak out: -2.5 becomes null.
  EXPECT_EQ(mqtt_StatePayload(map, 0, {-2.5, false}, 5), R"({"value":null,"ts":5})");
  EXPECT_EQ(mqtt_StatePayload(map, 0, {0, false, OutOfRange::kOver}, 5),
            R"({"value":null,"range":"over","ts":5})");
  EXPECT_EQ(mqtt_StatePayload(map, 1, {0, false, OutOfRange::kUnder}, 5),
            R"({"value":null,"range":"under","ts":5})");
}

// A reply tells the value as the point's state would once the write is applied, and as the
// command gave it otherwise: never a number the command did not hold.
TEST(MqttPayload, RepliesNeverMakeUpAValue) {
  // A reply finds its point by id, whereas a state is asked for by index, so the ids are set here.
  PointMap map = analogMap();
  map.points[0].id = "com8/remote2/ai/0";
  map.points[1].id = "com8/remote1/ai/0";  // raw counts
  map.points[2].type = PointType::kDigitalOutput;
  map.points[2].id = "slot4/do/0";
  // The standard allows push_back of an element of the same vector, even when it reallocates. The
  // copy keeps the first point's module and is then made a counter.
  map.points.push_back(map.points[0]);
  map.points[3].type = PointType::kCounter;
  map.points[3].id = "com8/remote4/cnt/0";
  // The refused counter commands would be falsified by conversion to an unsigned count: -1 would
  // wrap or be clamped and 2.5 would lose its fraction. 18446744073709551615 is 2^64 - 1, which a
  // double rounds to 2^64, so the reply cannot be built from the command's double value. For the
  // output, an applied 1 is told as true, but a refused 2 stays 2.
  struct Case {
    const char* point;
    const char* payload;
    WriteStatus status;
    const char* value;  // the reply's value as JSON text
  } cases[] = {
      {"com8/remote4/cnt/0", "-1", WriteStatus::kNotOwned, "-1"},
      {"com8/remote4/cnt/0", "2.5", WriteStatus::kNotOwned, "2.5"},
      {"com8/remote4/cnt/0", "1e300", WriteStatus::kNotOwned, "1e+300"},
      {"com8/remote4/cnt/0", "18446744073709551615", WriteStatus::kNotOwned,
       "18446744073709551615"},
      {"com8/remote1/ai/0", "-7", WriteStatus::kNotOwned, "-7"},
      {"com8/remote1/ai/0", R"({"value": 65536.5})", WriteStatus::kNotOwned, "65536.5"},
      {"slot4/do/0", "2", WriteStatus::kBadValue, "2"},
      {"slot4/do/0", "1", WriteStatus::kDone, "true"},
      {"slot9/do/0", "true", WriteStatus::kNoSuchPoint, "true"},
  };
  for (const Case& c : cases) {
    MqttCommand command;
    std::string error;
    ASSERT_TRUE(mqtt_ParseCommand(c.payload, &command, &error)) << c.payload;
    const nlohmann::json reply =
        nlohmann::json::parse(mqtt_ReplyPayload(map, c.point, command, {c.status, ""}));
    // Comparing the text is stricter than comparing JSON values, where 2 and 2.0 are equal.
    EXPECT_EQ(reply["value"].dump(), c.value) << c.point << " " << c.payload;
  }
  // Counts in states are whole numbers in range, and stay so.
  EXPECT_EQ(mqtt_StatePayload(map, 3, {4294967295.0, true}, 5), R"({"value":4294967295,"ts":5})");
}

TEST(PrivateFile, OnlyAFileOfItsOwnerAloneIsUsed) {
  const TempDir folder;
  const std::string secret = "username = \"plant\"\npassword = \"s3cret-pw\"\n";
  // Each mode gives group or others at least one bit, down to the lone execute bit of 0610, so any
  // such bit must lead to refusal.
  for (mode_t open : {0644, 0640, 0604, 0620, 0602, 0610}) {
    const std::string path = writeWithMode(folder, "login", secret, open);
    MqttCredentials credentials;
    std::string error;
    EXPECT_FALSE(mqtt_ReadCredentials(path, &credentials, &error)) << std::oct << open;
    EXPECT_NE(error.find("too open"), std::string::npos) << error;
    // The message hands the operator the exact command that cures the fault, path included.
    EXPECT_NE(error.find("chmod 600 " + path), std::string::npos) << error;
    EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
  }
  // Reading by the owner is all that is needed, so a read-only 0400 passes as well.
  for (mode_t closed : {0600, 0400}) {
    MqttCredentials credentials;
    std::string error;
    ASSERT_TRUE(
        mqtt_ReadCredentials(writeWithMode(folder, "login", secret, closed), &credentials, &error))
        << error;
    EXPECT_EQ(credentials.username, "plant");
    EXPECT_EQ(credentials.password, "s3cret-pw");
  }
  std::string error;
  // A folder is refused for its type, with a message of its own instead of the one about
  // permissions.
  EXPECT_FALSE(privateFile_Check(folder.path(), &error));
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
  // Mode 0600 leaves the file type as the only ground for refusal. Opening a FIFO to read normally
  // blocks until a writer comes, so a check that did a plain open would hang this test.
  ASSERT_EQ(mkfifo(folder.file("fifo").c_str(), 0600), 0);
  EXPECT_FALSE(privateFile_Check(folder.file("fifo"), &error));  // refused at once, not waited on
  EXPECT_FALSE(privateFile_Check(folder.file("missing"), &error));
}

TEST(PrivateFile, CredentialErrorsNameTheLineAndNeverTheSecret) {
  const TempDir folder;
  // The first case pins the column: "password = " takes 11 characters, so the bad value starts at
  // 12. The misspelt key shows that key names may be quoted, though values may not.
  struct Case {
    const char* text;
    const char* says;
  } cases[] = {
      {"username = \"plant\"\npassword = s3cret-pw\n", "login:2:12: not valid TOML"},
      {"username = \"plant\"\npassword = \"pw\" c3cret\n", "login:2:"},
      {"username = \"plant\"\npassword = t3cret\n", "login:2:"},
      {"username = \"plant\"\npassword = \"s3cret\\q\"\n", "login:2:"},
      {"username = \"plant\"\npasword = \"s3cret-pw\"\n", "unknown key pasword"},
      {"password = \"s3cret-pw\"\n", "no username"},
      {"username = 7\n", "username must be a string"},
  };
  for (const Case& c : cases) {
    MqttCredentials credentials;
    std::string error;
    // Mode 0600 gets the file past the permission check, so the refusal comes from its text.
    EXPECT_FALSE(
        mqtt_ReadCredentials(writeWithMode(folder, "login", c.text, 0600), &credentials, &error));
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    // Not a character of the file's text is quoted, the password's least of all.
    EXPECT_EQ(error.find_first_of("'\\"), std::string::npos) << error;
    // An unquoted value starting with t can be read as the beginning of true, and a parser may
    // quote just the few characters it got through. The search for the whole word would miss such
    // a fragment.
    EXPECT_EQ(error.find("t3c"), std::string::npos) << error;
    EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
  }
}

}  // namespace
