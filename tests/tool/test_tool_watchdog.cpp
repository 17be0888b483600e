// brix wdt --keepalive: an interval the watchdog cannot survive is refused, and an expiry while
// refreshing (here: the process stopped past the watchdog's time) is reported as a failure.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "run_brix.h"

namespace {

using std::chrono::milliseconds;

constexpr int kRefusalLimitMs = 5000;

TEST(ToolWatchdog, IntervalNotShorterThanTheWatchdogTimeIsRefused) {
  const BrixRun run =
      BrixProcess({{"--json", "wdt", "enable", "0", "1", "--keepalive", "--interval", "3000"}})
          .wait(kRefusalLimitMs);
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(nlohmann::json::parse(run.out).at("error").get<std::string>().find("not shorter"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(BrixProcess({{"wdt", "enable", "0", "1", "--keepalive", "--interval", "1000"}})
                .wait(kRefusalLimitMs)
                .status,
            2);
}

// Each brix run has a new virtual controller, whose watchdogs do not run: a refresh would do
// nothing, and brix says so instead of "refreshed".
TEST(ToolWatchdog, RefreshOfAWatchdogThatDoesNotRunFails) {
  for (const char* watchdog : {"0", "1"}) {
    const BrixRun run = runBrix({{"wdt", "refresh", watchdog}});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("nothing to refresh"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

TEST(ToolWatchdog, KeepaliveReportsAnExpiry) {
  BrixProcess brix({{"--json", "wdt", "enable", "0", "1", "--keepalive", "--interval", "100"}});
  std::this_thread::sleep_for(milliseconds(300));
  brix.signal(SIGSTOP);  // no refresh for longer than the watchdog's second
  std::this_thread::sleep_for(milliseconds(1500));
  brix.signal(SIGCONT);
  std::this_thread::sleep_for(milliseconds(300));
  brix.signal(SIGINT);
  const BrixRun run = brix.wait();
  EXPECT_EQ(run.status, 1);
  // One JSON document: the record with the error.
  const auto json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json.at("expired"), true) << run.out;
  EXPECT_NE(json.at("error").get<std::string>().find("expired while refreshing"),
            std::string::npos);
}

TEST(ToolWatchdog, KeepaliveWithoutExpiryEndsCleanly) {
  BrixProcess brix({{"--json", "wdt", "enable", "0", "2", "--keepalive", "--interval", "100"}});
  std::this_thread::sleep_for(milliseconds(500));
  brix.signal(SIGINT);
  const BrixRun run = brix.wait();
  EXPECT_EQ(run.status, 0) << run.err;
  const auto json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json.at("expired"), false);
  EXPECT_EQ(json.at("disabled"), true);
}

}  // namespace
