// The front panel's HTTP side against this process's own controller: the token, the state it
// shows, the actions it applies, its event stream, memory pages and line traffic; and the names
// it shows, which descriptions take.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "BrixSDK_CE.h"
#include "BrixSim.h"
#include "controller_view.h"
#include "panel.h"
#include "support/eventually.h"

using nlohmann::json;

namespace {

// Drives the panel as a browser would, over HTTP on the loopback address, and compares its answers
// with what the SDK and simulator calls report in the same process. The PanelHttp tests share one
// panel and one controller, reset once for the suite, so faults and settings carry over from test
// to test unless they are undone. The PanelLifecycle tests start and stop panels of their own,
// which needs the shared one to be stopped first. The last test uses no panel and checks names
// through descriptions and the view functions.
constexpr int kDefaultRemoteLine = 8;
constexpr int kAnalogModule = 2;

class PanelHttp : public ::testing::Test {
 protected:
  // The URL that panel_Start hands out is the source of both port and token, so it is taken apart
  // here and its form is checked on the way.
  static void SetUpTestSuite() {
    ASSERT_EQ(brixsim_Reset(nullptr), 1);
    std::string url;
    std::string error;
    ASSERT_TRUE(panel_Start(PanelOptions{}, &url, &error)) << error;
    const std::string prefix = "http://127.0.0.1:";
    const size_t query = url.find("/?token=");
    // rfind with position 0 can match only at the start, which makes this a starts-with test.
    ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
    ASSERT_NE(query, std::string::npos) << url;
    port_ = std::stoi(url.substr(prefix.size(), query - prefix.size()));
    // 8 is the length of "/?token=". The rest of the URL must be the token alone, 32 lower-case
    // hex digits.
    token_ = url.substr(query + 8);
    ASSERT_EQ(token_.size(), 32u);
    ASSERT_EQ(token_.find_first_not_of("0123456789abcdef"), std::string::npos) << token_;
  }
  static void TearDownTestSuite() { panel_Stop(); }

  // Gives each caller a new connection. The 5-second read time-out turns a handler that hangs into
  // a failed request instead of a stuck test run.
  static httplib::Client client() {
    httplib::Client http("127.0.0.1", port_);
    http.set_read_timeout(5, 0);
    return http;
  }
  // Appends the token with "&" if the path already has a query, as in
  // /api/memory?memory=eeprom&page=1, and with "?" otherwise.
  static std::string withToken(const std::string& path) {
    return path + (path.find('?') == std::string::npos ? "?" : "&") + "token=" + token_;
  }
  // A missing answer is recorded as a failure and comes back as a null JSON value, so callers that
  // index into it must expect that.
  static json state() {
    auto response = client().Get(withToken("/api/state").c_str());
    EXPECT_TRUE(response);
    if (!response) return json();
    EXPECT_EQ(response->status, 200);
    return json::parse(response->body);
  }
  // Returns the HTTP status, or -1 when no answer came, which no expected status can equal.
  static int act(const std::string& action, const json& arguments) {
    auto response = client().Post(withToken("/api/action/" + action).c_str(), arguments.dump(),
                                  "application/json");
    return response ? response->status : -1;
  }
  // Finds a line by its COM number and returns a copy of its entry. The state must contain
  // "lines", because indexing a const JSON object by a missing key is undefined.
  static json line(const json& all, int com) {
    for (const json& entry : all["lines"]) {
      if (entry["com"] == com) return entry;
    }
    // Becomes a JSON null, which callers can test with is_null.
    return nullptr;
  }

  // Static because SetUpTestSuite fills them before the first fixture object exists.
  static int port_;
  static std::string token_;
};

int PanelHttp::port_ = 0;
std::string PanelHttp::token_;

TEST_F(PanelHttp, RefusesEveryRequestWithoutTheRightToken) {
  // As long as the real token, so that length alone cannot decide the comparison.
  const std::string wrong(token_.size(), '0');
  // Besides missing tokens, the list tries one digit too few, one too many and an empty value. An
  // unknown page must answer 403 as well, so the answer does not tell which pages exist. The last
  // path begins like the icon, which needs no token, and must not get through on that.
  const std::string paths[] = {"/",
                               "/index.html",
                               "/panel.js",
                               "/api/state",
                               "/api/events",
                               "/api/memory?memory=eeprom&page=0",
                               "/no/such/page",
                               "/api/state?token=" + wrong,
                               "/api/state?token=" + token_.substr(1),
                               "/api/state?token=" + token_ + "0",
                               "/api/state?token=",
                               "/favicon.ico/../api/state"};
  for (const std::string& path : paths) {
    auto response = client().Get(path.c_str());
    ASSERT_TRUE(response) << path;
    EXPECT_EQ(response->status, 403) << path;
  }
  auto post = client().Post("/api/action/dip-switch", R"({"value": 1})", "application/json");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 403);
  BrixSimIdentity identity;
  brixsim_GetIdentity(&identity);
  // No other test in the suite succeeds in setting the switch to 1, so finding 1 here could only
  // come from the refused request.
  EXPECT_NE(identity.dipSwitch, 1) << "a refused action must change nothing";
}

TEST_F(PanelHttp, ServesThePageWithItsFilesLinkedByToken) {
  auto page = client().Get(withToken("/").c_str());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("panel.js?token=" + token_), std::string::npos);
  // Searches for the bare letters, so any absolute http or https link in the page fails the test.
  EXPECT_EQ(page->body.find("http"), std::string::npos) << "the page fetches nothing elsewhere";
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'self'"),
            std::string::npos);
  // The page's own URL carries the token in its query. Without this header a browser could pass
  // that URL on as the referrer.
  EXPECT_EQ(page->get_header_value("Referrer-Policy"), "no-referrer");
  for (const char* asset : {"/panel.js", "/panel.css"}) {
    auto response = client().Get(withToken(asset).c_str());
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200) << asset;
  }
}

// Browsers ask for the icon without the token; it shows nothing of the controller.
TEST_F(PanelHttp, ServesItsIconWithoutTheToken) {
  // Both names deliver the same kind of content: even the .ico path answers with SVG and the
  // matching content type.
  for (const char* path : {"/favicon.ico", "/favicon.svg"}) {
    auto response = client().Get(path);
    ASSERT_TRUE(response) << path;
    EXPECT_EQ(response->status, 200) << path;
    EXPECT_EQ(response->get_header_value("Content-Type"), "image/svg+xml") << path;
    EXPECT_EQ(response->body.rfind("<svg", 0), 0u) << path;
  }
}

// Clients that send a request's head a line every 2 s, more of them than the panel has workers:
// the token holder is served meanwhile, and the panel closes each slow one.
TEST_F(PanelHttp, SlowClientsKeepNoOneWaitingAndAreClosed) {
  constexpr int kSlowClients = 12;
  constexpr auto kLineEvery = std::chrono::seconds(2);
  // Plain sockets are used because the HTTP client would send a request's head in one go.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port_));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::vector<int> slow;
  for (int i = 0; i < kSlowClients; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    slow.push_back(fd);
    ASSERT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  }
  std::atomic<int> closed{0};
  std::atomic<bool> done{false};
  // Sends the request line first and then one more header line per round. The blank line that
  // would end the head is never sent, so the request stays incomplete for as long as the panel
  // tolerates it.
  std::thread sender([&] {
    const std::string head = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    std::vector<bool> open(slow.size(), true);
    for (bool first = true; !done && closed < kSlowClients; first = false) {
      for (size_t i = 0; i < slow.size(); ++i) {
        char byte = 0;
        const std::string line = first ? head : "X-Slow: 1\r\n";
        // recv gives 0 once the panel has closed its side, while an open connection with nothing
        // to read gives -1 and does not count. A send on a closed connection may fail instead, and
        // MSG_NOSIGNAL keeps that from raising SIGPIPE.
        const bool ended = recv(slow[i], &byte, 1, MSG_DONTWAIT) == 0 ||
                           send(slow[i], line.data(), line.size(), MSG_NOSIGNAL) < 0;
        // The flag per client makes sure that a closed one is counted once, although the loop
        // keeps visiting it.
        if (open[i] && ended) {
          open[i] = false;
          ++closed;
        }
      }
      // Waits the 2 seconds in steps of 20 ms so that the thread notices done quickly and the join
      // below is short.
      for (auto until = std::chrono::steady_clock::now() + kLineEvery;
           !done && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the slow heads have begun
  int served = 0;
  // Each request has the client's 5-second time-out, so one that had to wait longer for a slow
  // client counts as not served.
  for (int i = 0; i < 5; ++i) {
    auto response = client().Get(withToken("/api/state").c_str());
    served += response && response->status == 200 ? 1 : 0;
  }
  const bool allClosed =
      eventually([&] { return closed == kSlowClients; }, std::chrono::seconds(30));
  // The sender must have stopped before the descriptors it uses are closed, and the results are
  // checked after that so no failure can skip the cleanup.
  done = true;
  sender.join();
  for (const int fd : slow) close(fd);
  EXPECT_EQ(served, 5) << "the token holder waited for the slow clients";
  EXPECT_TRUE(allClosed) << closed << " of " << kSlowClients << " slow clients were closed";
}

// Must run before the test that sets the analog module's first channel to -3.5, because it expects
// the default value there and the suite does not reset the controller in between.
TEST_F(PanelHttp, StateShowsWhatTheProgramAndTheControllerDid) {
  ASSERT_EQ(_kor_WriteDO(0, 8, 0x81), 1);
  ASSERT_EQ(brixsim_SetInputs(1, 0x0102), 1);
  ASSERT_EQ(brixsim_RaiseInterrupt(4, 0), 1);
  const json all = state();
  EXPECT_EQ(all["controller"]["slotCount"], 7);
  const json& slots = all["slots"];
  ASSERT_EQ(slots.size(), 7u);
  EXPECT_EQ(slots[0]["kind"], "parallel");
  EXPECT_EQ(slots[0]["model"], "7101H");
  EXPECT_EQ(slots[0]["outputs"], 0x81);
  EXPECT_EQ(slots[1]["inputs"], 0x0102);
  EXPECT_EQ(slots[3]["kind"], "sx");
  EXPECT_EQ(slots[3]["module"]["kind"], "digital");
  EXPECT_EQ(slots[5]["module"]["kind"], "analog_input");
  EXPECT_EQ(slots[4]["interrupt"]["pending"][0], true);
  // A count since the suite's reset, so it is 1 only while no other test raises an interrupt in
  // slot 4.
  EXPECT_EQ(slots[4]["interrupt"]["raised"], 1);
  const json remote = line(all, kDefaultRemoteLine);
  ASSERT_FALSE(remote.is_null());
  EXPECT_EQ(remote["internal"], false);
  ASSERT_EQ(remote["modules"].size(), 4u);
  EXPECT_EQ(remote["modules"][1]["address"], kAnalogModule);
  // The tolerance allows for the way 5.123 is rounded when it is held as a float.
  EXPECT_NEAR(remote["modules"][1]["analog"][0].get<double>(), 5.123, 1e-4);
  EXPECT_EQ(all["identity"]["serialNumber"].get<std::string>().size(), 16u);
  EXPECT_EQ(all["memory"]["eeprom"]["size"], 16384);
  EXPECT_EQ(all["trace"]["available"], false);
  // The panel says which clock runs: a controller of the program's own steps.
  EXPECT_EQ(all["watchdogs"]["clock"], "stepped");
  brixsim_SetRealTime(1);
  EXPECT_EQ(state()["watchdogs"]["clock"], "real time");
  // Puts the stepped clock back for the tests that follow on the same controller.
  brixsim_SetRealTime(0);
}

// Each action goes in over HTTP and is then read back through the SDK or the simulator, so an
// answer of 200 alone does not pass.
TEST_F(PanelHttp, ActionsReachTheProgramsNextRead) {
  EXPECT_EQ(act("slot-inputs", {{"slot", 0}, {"inputs", 0x3C}}), 200);
  EXPECT_EQ(_kor_ReadDI(0, 8), 0x3Cu);
  EXPECT_EQ(act("module-analog", {{"com", kDefaultRemoteLine},
                                  {"address", kAnalogModule},
                                  {"channel", 0},
                                  {"value", -3.5}}),
            200);
  BrixSimModuleState module;
  ASSERT_EQ(brixsim_ModuleGetState(kDefaultRemoteLine, kAnalogModule, &module), 1);
  // -3.5 has an exact float representation, so nothing is lost between the JSON number and the
  // module.
  EXPECT_FLOAT_EQ(module.analog[0], -3.5f);
  EXPECT_EQ(act("dip-switch", {{"value", 0x81}}), 200);
  EXPECT_EQ(kor_GetDIPSwitch(), 0x81);
  // The counts add up over the whole suite, so the test compares before and after rather than
  // expecting a fixed number.
  BrixSimInterruptState before;
  brixsim_GetInterruptState(&before);
  EXPECT_EQ(act("interrupt", {{"slot", 2}, {"type", 1}}), 200);
  BrixSimInterruptState after;
  brixsim_GetInterruptState(&after);
  EXPECT_EQ(after.raised[2], before.raised[2] + 1);
  // Faults go by the names the state shows.
  EXPECT_EQ(act("module-fault", {{"com", 0}, {"address", 3}, {"fault", "garbage"}}), 200);
  EXPECT_EQ(brixsim_ModuleGetFault(0, 3), BRIXSIM_FAULT_GARBAGE);
  // COM 0 with address 3 is the module in slot 3, which is why the fault shows up under that slot.
  EXPECT_EQ(state()["slots"][3]["module"]["fault"], "garbage");
  // Faults would outlive this test on the shared controller, so both this one and the EEPROM's are
  // taken back.
  EXPECT_EQ(act("module-fault", {{"com", 0}, {"address", 3}, {"fault", "none"}}), 200);
  EXPECT_EQ(act("eeprom-fault", {{"fault", "absent"}}), 200);
  EXPECT_EQ(state()["faults"]["eeprom"], "absent");
  EXPECT_EQ(act("eeprom-fault", {{"fault", "none"}}), 200);
}

TEST_F(PanelHttp, RefusesBadActionsAndChangesNothing) {
  // Several rows target narrowing. 4294967296 is 2^32 and would turn into slot 0 if cut to 32
  // bits, 18446744073709551615 is 2^64 - 1 and would turn into -1 as a signed number, and 1e300
  // does not fit a float. The values 256 and 16 are one past what the two switches can show.
  const struct {
    const char* action;
    const char* body;
    const char* reason = nullptr;  // the refusal's text, where it matters
  } cases[] = {
      {"no-such-action", "{}"},
      {"slot-inputs", "not json"},
      {"slot-inputs", "[1, 2]"},
      {"slot-inputs", R"({"slot": 0})"},
      {"slot-inputs", R"({"slot": 0, "inputs": "many"})"},
      {"slot-inputs", R"({"slot": 0, "inputs": -1})"},
      {"slot-inputs", R"({"slot": 9, "inputs": 1})"},
      {"slot-inputs", R"({"slot": 4294967296, "inputs": 1})"},
      {"slot-inputs", R"({"slot": 18446744073709551615, "inputs": 1})",
       "bad arguments: slot out of range"},
      {"slot-inputs", R"({"slot": 0.5, "inputs": 1})"},
      {"serial-number-fault", R"({"fault": "none", "badCrcReads": -1})"},
      {"dip-switch", R"({"value": 256})"},
      {"rotary-switch", R"({"value": 16})"},
      {"interrupt", R"({"slot": 0, "type": 3})"},
      {"module-analog", R"({"com": 77, "address": 0, "channel": 0, "value": 1})"},
      {"module-analog", R"({"com": 8, "address": 2, "channel": 0, "value": 1e300})"},
      {"module-analog", R"({"com": 8, "address": 2, "channel": 0, "value": "1"})"},
      {"module-fault", R"({"com": 8, "address": 1, "fault": "slow"})",
       "bad arguments: fault must be one of none, silence, wrong_ack, bad_checksum, truncated, "
       "over_long, garbage"},
      {"module-fault", R"({"com": 8, "address": 1, "fault": 2})"},
  };
  // A known starting value. Rows that wrongly reached slot 0 would write 1 there, and the read
  // after the loop would no longer give 0x11.
  ASSERT_EQ(act("slot-inputs", {{"slot", 0}, {"inputs", 0x11}}), 200);
  for (const auto& c : cases) {
    // Posted directly instead of through act, because some bodies are not JSON and the text of the
    // refusal is needed.
    auto response = client().Post(withToken(std::string("/api/action/") + c.action).c_str(), c.body,
                                  "application/json");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 400) << c.action << " " << c.body;
    // The refusal itself has to be valid JSON with an "error" member, even when the request was
    // not.
    const json refusal = json::parse(response->body);
    EXPECT_TRUE(refusal.contains("error"));
    if (c.reason != nullptr) {
      EXPECT_EQ(refusal.value("error", ""), c.reason) << c.body;
    }
  }
  EXPECT_EQ(_kor_ReadDI(0, 8), 0x11u);
}

TEST_F(PanelHttp, EventStreamStartsWithTheStateThenSendsWhatChanged) {
  httplib::Client http = client();
  std::string received;
  bool sawUpdate = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Get blocks while the stream is open and hands over pieces that may split an event anywhere, so
  // they are collected and searched as one text. Returning false ends the request.
  http.Get(withToken("/api/events").c_str(), [&](const char* data, size_t length) {
    received.append(data, length);
    if (received.find("event: state") != std::string::npos &&
        received.find("\n\n") != std::string::npos && !sawUpdate) {
      // The change is made only after a complete first event, so it cannot already be part of that
      // state. The flag keeps it to one change.
      sawUpdate = true;
      brixsim_SetInputs(2, 0x8001);
    }
    // An event ends with a blank line. Stopping at the word "update" alone could leave its data
    // cut off and unparsable.
    const bool done = received.find("event: update") != std::string::npos &&
                      received.find("\n\n", received.find("event: update")) != std::string::npos;
    // The deadline is looked at only when data arrive. If the stream goes silent, the client's
    // read time-out ends the request instead.
    return !done && std::chrono::steady_clock::now() < deadline;
  });
  ASSERT_EQ(received.rfind("event: state\n", 0), 0u) << received.substr(0, 80);
  const size_t update = received.find("event: update");
  ASSERT_NE(update, std::string::npos);
  const size_t data = received.find("data: ", update) + 6;
  // The event's data sit on one line, so everything from after "data: " (6 characters) up to the
  // next line break is the JSON.
  const json changed = json::parse(received.substr(data, received.find('\n', data) - data));
  ASSERT_TRUE(changed.contains("slots"));
  EXPECT_EQ(changed["slots"][2]["inputs"], 0x8001);
  EXPECT_FALSE(changed.contains("identity")) << "only what changed is sent";
}

// The page keeps a value the user set until an event as new as the action's answer: events of
// that version or later show the action's effect, and the version is newer than any event sent
// before the action.
TEST_F(PanelHttp, AnActionsAnswerNamesTheFirstVersionThatShowsIt) {
  // Reads the number after "id: ". The search includes the preceding line break so that the same
  // letters inside a line do not match, and 5 is the length of that whole pattern.
  auto idOf = [](const std::string& text, size_t from) {
    const size_t at = text.find("\nid: ", from) + 5;
    return std::stoull(text.substr(at, text.find('\n', at) - at));
  };
  httplib::Client http = client();
  std::string received;
  uint64_t answered = 0;
  uint64_t before = 0;
  json shown;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  http.Get(withToken("/api/events").c_str(), [&](const char* data, size_t length) {
    received.append(data, length);
    // Takes complete events off the front one at a time. The erase is in the loop's increment, so
    // a continue drops the block as well.
    for (size_t end; (end = received.find("\n\n")) != std::string::npos;
         received.erase(0, end + 2)) {
      if (received.rfind("event: ", 0) != 0) continue;
      const uint64_t id = idOf(received, 0);
      if (answered == 0) {
        // The first event gives the version before the action. The action is then posted from
        // inside the callback over a second connection, since this one is still busy with the
        // stream.
        before = id;
        auto response =
            client().Post(withToken("/api/action/slot-inputs").c_str(),
                          json{{"slot", 0}, {"inputs", 0xA5}}.dump(), "application/json");
        EXPECT_TRUE(response);
        answered = json::parse(response->body).value("version", uint64_t{0});
      } else if (id >= answered) {
        const size_t at = received.find("data: ") + 6;
        shown = json::parse(received.substr(at, received.find('\n', at) - at));
        return false;
      }
    }
    return std::chrono::steady_clock::now() < deadline;
  });
  EXPECT_GT(answered, before);
  ASSERT_TRUE(shown.contains("slots")) << shown.dump();
  EXPECT_EQ(shown["slots"][0]["inputs"], 0xA5);
}

// Pages are 256 bytes long, so the EEPROM has 16384 / 256 = 64 of them. Address 0x1FF is the last
// byte of page 1, and the second poked byte already belongs to page 2.
TEST_F(PanelHttp, MemoryPagesShowTheContents) {
  const uint8_t bytes[] = {0xDE, 0xAD};
  ASSERT_EQ(brixsim_PokeMemory(BRIXSIM_MEMORY_EEPROM, 0x1FF, bytes, sizeof bytes), 1);
  auto response = client().Get(withToken("/api/memory?memory=eeprom&page=1").c_str());
  ASSERT_TRUE(response);
  ASSERT_EQ(response->status, 200);
  const json page = json::parse(response->body);
  EXPECT_EQ(page["address"], 256);
  EXPECT_EQ(page["pageCount"], 64);
  EXPECT_EQ(page["bytes"][255], 0xDE);
  // Page 64 is one past the end, and 4294967296 would become page 0 in 32 bits. The others check
  // that the entire value must be a number: "1x" has a tail, and "%200" decodes to a blank
  // followed by 0, which many number parsers would accept.
  const char* missing[] = {
      "/api/memory?memory=eeprom&page=64",  "/api/memory?memory=rom&page=0",
      "/api/memory?memory=sram&page=x",     "/api/memory?memory=sram&page=1x",
      "/api/memory?memory=sram&page=-1",    "/api/memory?memory=eeprom&page=4294967296",
      "/api/memory?memory=eeprom&page=%200"};
  for (const char* path : missing) {
    auto refused = client().Get(withToken(path).c_str());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 404) << path;
  }
}

TEST_F(PanelHttp, LineTrafficMarksRepliesAndTimeOuts) {
  KOR_HANDLE port = uart_Open("COM8,115200,N,8,1");
  ASSERT_NE(port, KOR_INVALID_HANDLE);
  float value = 0.0f;
  ASSERT_EQ(kor_ReadAI(port, 4096 + kAnalogModule, 0, 8, &value), 1);
  ASSERT_EQ(brixsim_ModuleSetFault(kDefaultRemoteLine, kAnalogModule, BRIXSIM_FAULT_SILENCE), 1);
  EXPECT_EQ(kor_ReadAI(port, 4096 + kAnalogModule, 0, 8, &value), 0);
  // Lifted before the checks, so that the silent module does not disturb later tests.
  ASSERT_EQ(brixsim_ModuleSetFault(kDefaultRemoteLine, kAnalogModule, BRIXSIM_FAULT_NONE), 1);
  uart_Close(port);
  const json traffic = line(state(), kDefaultRemoteLine)["traffic"];
  ASSERT_GE(traffic.size(), 2u);
  // The two newest entries belong to the two reads above. Entries from earlier tests may come
  // before them, so the list is indexed from its end.
  const json& answered = traffic[traffic.size() - 2];
  const json& silent = traffic.back();
  EXPECT_FALSE(answered["reply"].get<std::string>().empty());
  EXPECT_FALSE(answered["silence"]);
  EXPECT_EQ(silent["command"], answered["command"]);
  EXPECT_TRUE(silent["silence"]);
  // Consecutive numbers show that the failed read made a single entry, with no repeat of the
  // command in between.
  EXPECT_EQ(silent["sequence"].get<int>(), answered["sequence"].get<int>() + 1);
}

TEST_F(PanelHttp, LineTrafficMarksChecksumErrors) {
  constexpr int kDigitalModule = 1;
  // From here on the module expects checksums while the port does not add them yet, so the test
  // can write wrong digits by hand.
  ASSERT_EQ(brixsim_ModuleSetLine(kDefaultRemoteLine, kDigitalModule, 1, 115200), 1);
  KOR_HANDLE port = uart_Open("COM8,115200,N,8,1");
  ASSERT_NE(port, KOR_INVALID_HANDLE);
  char reply[256] = "";
  // uart_Write is given the finished text, including the two digits and the carriage return. The
  // module stays silent, so the read below fails.
  ASSERT_EQ(uart_Write(port, "$01M00\r"), 1);  // wrong checksum digits
  EXPECT_EQ(uart_Read(port, reply), 0);
  ASSERT_EQ(brixsim_ModuleSetFault(kDefaultRemoteLine, kDigitalModule, BRIXSIM_FAULT_BAD_CHECKSUM),
            1);
  ASSERT_EQ(uart_EnableCheckSum(port, 1), 1);
  // Now the port adds the checksum itself, so the command is right and the fault spoils just the
  // reply.
  ASSERT_EQ(uart_Send(port, "$01M"), 1);
  // The result is left open on purpose: what counts here is how the traffic entry marks the reply.
  uart_Read(port, reply);
  ASSERT_EQ(brixsim_ModuleSetFault(kDefaultRemoteLine, kDigitalModule, BRIXSIM_FAULT_NONE), 1);
  // Returns the module to running without checksums, as the tests that share it expect.
  ASSERT_EQ(brixsim_ModuleSetLine(kDefaultRemoteLine, kDigitalModule, 0, 115200), 1);
  uart_Close(port);
  const json traffic = line(state(), kDefaultRemoteLine)["traffic"];
  ASSERT_GE(traffic.size(), 2u);
  const json& refused = traffic[traffic.size() - 2];
  const json& badReply = traffic.back();
  // The command is shown without its carriage return but with the digits that were sent.
  EXPECT_EQ(refused["command"], "$01M00");
  EXPECT_TRUE(refused["commandChecksum"]);
  EXPECT_TRUE(refused["silence"]);
  EXPECT_FALSE(badReply["commandChecksum"]);
  EXPECT_TRUE(badReply["replyChecksum"]);
  EXPECT_FALSE(badReply["silence"]);
}

// A program may write any bytes on a line: the state and an open stream show them escaped, and
// neither fails on bytes that are no UTF-8.
TEST_F(PanelHttp, LineBytesThatAreNoTextShowEscaped) {
  const std::string shown = R"(\xFF\xFE#02)";
  // The backslashes are doubled because the stream is searched as raw JSON text, whereas the other
  // string is compared after parsing.
  const std::string streamed = R"(\\xFF\\xFE#02)";  // as JSON text writes it
  std::atomic<bool> streaming{false};
  std::string received;
  // The text is written by this thread alone, and the test reads it only after the join, so it
  // needs no lock. The atomic flag is what the two threads share in the meantime.
  std::thread stream([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    client().Get(withToken("/api/events").c_str(), [&](const char* data, size_t length) {
      received.append(data, length);
      streaming = true;
      return received.find(streamed) == std::string::npos &&
             std::chrono::steady_clock::now() < deadline;
    });
  });
  const bool opened = eventually([&] { return streaming.load(); });
  // The thread has to be joined before the ASSERT can return, because destroying a std::thread
  // that is still joinable ends the program.
  if (!opened) stream.join();  // the request failed, or its read times out
  ASSERT_TRUE(opened) << "the event stream did not open";
  KOR_HANDLE port = uart_Open("COM8,115200,N,8,1");
  // An EXPECT for the same reason: the stream's thread is running, and the function must reach its
  // join.
  EXPECT_NE(port, KOR_INVALID_HANDLE);
  // In the C++ literal the escape \xfe ends at "#", which is no hex digit, so exactly two bytes
  // that are not UTF-8 go out ahead of the text.
  EXPECT_EQ(uart_Write(port, "\xff\xfe#02\r"), 1);
  json traffic;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Asks again until the newest entry is the one written, for 5 seconds at most, so the test does
  // not depend on the entry being there at once.
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    traffic = line(state(), kDefaultRemoteLine)["traffic"];
  } while ((traffic.empty() || traffic.back()["command"] != shown) &&
           std::chrono::steady_clock::now() < deadline);
  uart_Close(port);
  stream.join();
  ASSERT_FALSE(traffic.empty());
  EXPECT_EQ(traffic.back()["command"], shown);
  EXPECT_NE(received.find(streamed), std::string::npos) << "the stream shows it too";
}

// Relies on the suite's own panel still running. The second start must fail with a reason and
// leave that panel alone.
TEST_F(PanelHttp, StartsOnlyOnce) {
  std::string url;
  std::string error;
  EXPECT_FALSE(panel_Start(PanelOptions{}, &url, &error));
  EXPECT_NE(error.find("already running"), std::string::npos);
}

// Starts and stops the panel itself, after the suite above has stopped its own.
class PanelLifecycle : public ::testing::Test {
 protected:
  // Runs after tests that have already stopped their panel too, so panel_Stop has to accept having
  // nothing to stop. The reset comes second, when no panel is watching the controller.
  void TearDown() override {
    panel_Stop();
    brixsim_Reset(nullptr);
  }
  // Takes the last colon, since the scheme has one as well. stoi then stops by itself at the slash
  // after the port.
  static int portOf(const std::string& url) { return std::stoi(url.substr(url.rfind(':') + 1)); }
  static std::string tokenOf(const std::string& url) { return url.substr(url.find("token=") + 6); }
};

TEST_F(PanelLifecycle, StopEndsOpenStreams) {
  std::string url;
  std::string error;
  ASSERT_TRUE(panel_Start(PanelOptions{}, &url, &error)) << error;
  std::atomic<bool> streaming{false};
  std::thread stream([&] {
    httplib::Client http("127.0.0.1", portOf(url));
    http.Get(("/api/events?token=" + tokenOf(url)).c_str(), [&](const char*, size_t) {
      streaming = true;
      // The client never ends the stream itself, so the thread can finish only if the panel closes
      // the connection.
      return true;
    });
  });
  const bool opened = eventually([&] { return streaming.load(); });
  panel_Stop();
  stream.join();  // returns: the stream ended with the panel
  ASSERT_TRUE(opened) << "the event stream did not open";
  // The thread that reads the URL by reference has been joined, so the variable may be overwritten
  // here.
  EXPECT_TRUE(panel_Start(PanelOptions{}, &url, &error)) << "a stopped panel starts again";
}

// The panel serves a few event streams at once; one more is refused until one of them closes.
TEST_F(PanelLifecycle, RefusesAStreamPastTheLimitUntilOneCloses) {
  constexpr int kMostStreams = 4;
  std::string url;
  std::string error;
  ASSERT_TRUE(panel_Start(PanelOptions{}, &url, &error)) << error;
  const std::string events = "/api/events?token=" + tokenOf(url);
  // The status of a stream opened now, closed at once.
  auto streamStatus = [&] {
    httplib::Client http("127.0.0.1", portOf(url));
    http.set_read_timeout(5, 0);
    // Stays -1 when no response arrives, which keeps a failed connection apart from a refusal.
    int status = -1;
    http.Get(
        events.c_str(),
        [&](const httplib::Response& response) {
          status = response.status;
          // The status is all that is wanted. Returning false cancels the request before any body
          // is read, so a probe that was let in frees its place again.
          return false;
        },
        [](const char*, size_t) { return false; });
    return status;
  };
  // Held by pointer so that each client keeps its address while the vector grows, and so that the
  // test can stop one from outside its thread.
  std::vector<std::unique_ptr<httplib::Client>> clients;
  std::vector<std::thread> streams;
  std::atomic<int> streaming{0};
  for (int i = 0; i < kMostStreams; ++i) {
    clients.push_back(std::make_unique<httplib::Client>("127.0.0.1", portOf(url)));
    streams.emplace_back([&, http = clients.back().get()] {
      bool counted = false;
      http->Get(events.c_str(), [&](const char*, size_t) {
        // Many pieces arrive on one stream, but it must count once, at its first data.
        if (!counted) ++streaming;
        counted = true;
        return true;
      });
    });
  }
  const bool opened = eventually([&] { return streaming == kMostStreams; });
  // The probe means something only while every place is taken. With fewer streams open it might be
  // let in.
  const int refused = opened ? streamStatus() : -1;
  // Closes one connection from the client's side, which lets its thread return from Get.
  clients.front()->stop();
  // Repeated because the panel may take a moment to notice that the connection is gone.
  const bool reopened = eventually([&] { return streamStatus() == 200; });
  // Ends the streams that are still open. Without it their threads would not return, and the joins
  // would wait for them.
  panel_Stop();
  for (std::thread& stream : streams) stream.join();
  ASSERT_TRUE(opened) << streaming << " of " << kMostStreams << " streams opened";
  EXPECT_EQ(refused, 503);
  EXPECT_TRUE(reopened) << "a closed stream frees its place";
}

// A reset may take an SX module away between the reads of its slot: the slot then shows empty,
// never as an SX slot without a module, which the page could not draw.
TEST_F(PanelLifecycle, AnSxSlotThatAResetEmptiesShowsEmpty) {
  constexpr int kRounds = 400;  // resets, and reads of the state, each
  const std::string description = ::testing::TempDir() + "panel_no_sx.toml";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the first reset reads it.
  std::ofstream(description) << "[backplane]\nslot_code = 7\n";
  std::string url;
  std::string error;
  ASSERT_TRUE(panel_Start(PanelOptions{}, &url, &error)) << error;
  std::atomic<bool> reading{true};
  // Even rounds load the description and odd ones the default controller, so the reads below meet
  // the change in both directions. The flag lets the thread stop early when the reads are done.
  std::thread resets([&] {
    for (int i = 0; i < kRounds && reading; ++i)
      brixsim_Reset(i % 2 == 0 ? description.c_str() : nullptr);
  });
  httplib::Client http("127.0.0.1", portOf(url));
  int sxSeen = 0;
  std::string fault;
  for (int read = 0; read < kRounds && fault.empty(); ++read) {
    auto response = http.Get(("/api/state?token=" + tokenOf(url)).c_str());
    if (!response) {
      fault = "no answer";
      break;
    }
    const json shown = json::parse(response->body);
    for (const json& slot : shown["slots"]) {
      if (slot["kind"] != "sx") continue;
      ++sxSeen;
      // Keeps the offending slot as text. That also ends the outer loop, and the failure message
      // then shows exactly what the page would have received.
      if (!slot["module"].is_object()) fault = slot.dump();
    }
  }
  reading = false;
  resets.join();
  EXPECT_EQ(fault, "");
  // Guards against an empty success: had no read met an SX slot, the loop would have checked
  // nothing.
  EXPECT_GT(sxSeen, 0) << "no read saw an SX slot";
}

TEST_F(PanelLifecycle, OffersTheTraceTheControllerWrites) {
  const std::string folder = ::testing::TempDir() + "panel_trace";
  std::filesystem::create_directories(folder);
  const std::string description = folder + "/controller.toml";
  std::ofstream(description) << "[trace]\nvcd = \"lines.vcd\"\n";
  // Loaded from a file because the trace's name is relative: the path expected below lies in the
  // description's folder.
  ASSERT_EQ(brixsim_Reset(description.c_str()), 1) << brixsim_LastError();
  std::string url;
  std::string error;
  ASSERT_TRUE(panel_Start(PanelOptions{}, &url, &error)) << error;
  httplib::Client http("127.0.0.1", portOf(url));
  auto state = http.Get(("/api/state?token=" + tokenOf(url)).c_str());
  ASSERT_TRUE(state);
  const json facts = json::parse(state->body)["trace"];
  EXPECT_EQ(facts["available"], true);
  EXPECT_EQ(facts["active"], true);
  EXPECT_EQ(facts["path"], folder + "/lines.vcd");
  // The trace is still being written at this point, and the panel must offer it all the same.
  auto trace = http.Get(("/api/trace?token=" + tokenOf(url)).c_str());
  ASSERT_TRUE(trace);
  EXPECT_EQ(trace->status, 200);
  EXPECT_NE(trace->get_header_value("Content-Disposition").find("attachment"), std::string::npos);
  std::vector<uint8_t> bytes(1024, 0x5A);  // EEPROM traffic: a trace of many pieces to send
  ASSERT_EQ(kor_WriteMemory(0, bytes.data(), static_cast<uint32_t>(bytes.size()), 1), 1);
  brixsim_TraceStop();  // completes the file: the download has the whole of it
  auto whole = http.Get(("/api/trace?token=" + tokenOf(url)).c_str());
  ASSERT_TRUE(whole);
  std::ifstream written(folder + "/lines.vcd", std::ios::binary);
  // The extra parentheses around the first iterator keep this from being read as the declaration
  // of a function.
  const std::string expected((std::istreambuf_iterator<char>(written)),
                             std::istreambuf_iterator<char>());
  // 1024 EEPROM bytes must give more than 262144 bytes of trace, so that the download is large
  // enough to need many pieces.
  EXPECT_GT(expected.size(), 256u * 1024u);
  // Compared as a whole: a failing EXPECT_EQ would diff the texts line by line, which for a
  // trace this long takes more memory than the machine has.
  EXPECT_TRUE(whole->body == expected)
      << whole->body.size() << " bytes sent of " << expected.size();
  // A trace the program starts replaces the description's.
  const std::string other = folder + "/other.vcd";
  // The panel keeps running through this and the reset below, so it has to follow the controller's
  // current trace rather than one remembered from its start.
  ASSERT_EQ(brixsim_TraceStart(other.c_str()), 1);
  auto replaced = http.Get(("/api/state?token=" + tokenOf(url)).c_str());
  ASSERT_TRUE(replaced);
  EXPECT_EQ(json::parse(replaced->body)["trace"]["path"], other);
  // A reset without a trace in the description leaves none to offer.
  ASSERT_EQ(brixsim_Reset(nullptr), 1);
  auto afterReset = http.Get(("/api/state?token=" + tokenOf(url)).c_str());
  ASSERT_TRUE(afterReset);
  EXPECT_EQ(json::parse(afterReset->body)["trace"]["available"], false);
  auto none = http.Get(("/api/trace?token=" + tokenOf(url)).c_str());
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 404);
}

TEST_F(PanelLifecycle, RefusesAnAddressItCannotUse) {
  std::string url;
  std::string error;
  // Started once just to learn a port that can be used on this machine. It is freed again before
  // the blocker takes it.
  ASSERT_TRUE(panel_Start(PanelOptions{}, &url, &error)) << error;
  PanelOptions taken;
  taken.port = portOf(url);
  panel_Stop();
  httplib::Server blocker;  // holds the port the panel asks for
  ASSERT_TRUE(blocker.bind_to_port("127.0.0.1", taken.port));
  EXPECT_FALSE(panel_Start(taken, &url, &error));
  EXPECT_NE(error.find("cannot listen on 127.0.0.1:"), std::string::npos) << error;
  PanelOptions foreign;
  foreign.address = "192.0.2.1";  // an address of no interface here
  EXPECT_FALSE(panel_Start(foreign, &url, &error));
}

}  // namespace

namespace {

// The names brix and the panel offer are the ones descriptions take: each reads back as itself
// through a description and the view, and a name outside them is refused with that very list.
TEST(Names, EveryNameRoundTripsThroughADescriptionAndTheView) {
  // Each row joins a list of names, the description text that sets one of them, and a function
  // that reads the setting back through the view. The lambdas capture nothing, which is what lets
  // them be stored as plain function pointers.
  const struct {
    int list;
    const char* table;  // the description text before the name
    std::string (*shown)();
  } cases[] = {
      {BRIXSIM_NAMES_EEPROM_FAULT,
       "[eeprom]\nfault = ", [] { return view_ChipFaults()["eeprom"].get<std::string>(); }},
      {BRIXSIM_NAMES_SERIAL_FAULT, "[serial_number]\nfault = ",
       [] { return view_ChipFaults()["serialNumber"].get<std::string>(); }},
      {BRIXSIM_NAMES_MODULE_KIND, "[[slots]]\nslot = 3\nmodule = \"sx\"\nkind = ",
       [] { return view_Module(0, 3)["kind"].get<std::string>(); }},
  };
  for (const auto& c : cases) {
    std::string listed;
    for (const std::string& name : view_Names(c.list)) {
      // Builds the list as the error message should quote it, such as "a", "b": the first name
      // opens with a quote, later ones with a comma, a blank and a quote. The order of view_Names
      // therefore matters.
      listed += (listed.empty() ? "\"" : ", \"") + name + "\"";
      // Completes the row's text with the quoted name and loads it, so each name in the list is
      // tried as a real setting.
      ASSERT_EQ(brixsim_ResetFromText((c.table + ("\"" + name + "\"\n")).c_str()), 1)
          << name << ": " << brixsim_LastError();
      EXPECT_EQ(c.shown(), name);
    }
    EXPECT_EQ(brixsim_ResetFromText((c.table + std::string("\"no_such_name\"\n")).c_str()), 0);
    // The message has to repeat the complete list, so a name known to one side and not to the
    // other is noticed.
    EXPECT_NE(std::string(brixsim_LastError()).find("must be one of " + listed), std::string::npos)
        << brixsim_LastError();
  }
  // Leaves the default controller behind instead of the last name tried.
  ASSERT_EQ(brixsim_Reset(nullptr), 1);
}

}  // namespace
