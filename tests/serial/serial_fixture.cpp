/*
 * Gives each serial test a simulated line and undoes what the test changed. Tests open ports and
 * script replies through the helpers, then compare what the line received. TearDown closes the
 * ports collected in opened_ before the base fixture is torn down.
 */
#include "serial_fixture.h"

#include <chrono>

namespace {
constexpr uint32_t kDefaultReceiveTimeoutMs = 200;
constexpr uint32_t kReceiveTimeoutOnly = 1;
constexpr uint32_t kArrivalWaitMs = 2000;
}  // namespace

void SerialLineTest::SetUp() {
  SimTest::SetUp();
  ASSERT_EQ(brixsim_SerialCreate(kCom), 1);
  NameLines();
}

void SerialLineTest::TearDown() {
  for (KOR_HANDLE port : opened_) uart_Close(port);
  // The receive time-out belongs to the process; put it back for the next test.
  uart_SetTimeOut(KOR_INVALID_HANDLE, kDefaultReceiveTimeoutMs, kReceiveTimeoutOnly);
  SimTest::TearDown();
}

void SerialLineTest::AddLine(int number) {
  ASSERT_EQ(brixsim_SerialCreate(number), 1);
  NameLines();
}

KOR_HANDLE SerialLineTest::Open(const char* config) {
  const KOR_HANDLE port = uart_Open(config);
  EXPECT_NE(port, KOR_INVALID_HANDLE) << config;
  // A failed open is reported but does not stop the test, so the caller still gets the invalid
  // handle.
  if (port != KOR_INVALID_HANDLE) opened_.push_back(port);
  return port;
}

void SerialLineTest::Script(const Answer& answer, int number) {
  // The rule points into the strings of answer; explicit sizes let them contain zero bytes.
  const BrixSimSerialRule rule{answer.request.data(), answer.request.size(), answer.reply.data(),
                               answer.reply.size(),   answer.delayMs,        answer.gapMs,
                               answer.repeat,         answer.hangUp,         answer.once};
  ASSERT_EQ(brixsim_SerialAddRule(number, &rule), 1);
}

std::string SerialLineTest::Received(size_t count, int number) {
  // The wait's result is ignored: after 2000 ms a short string comes back and the caller's
  // comparison fails.
  brixsim_SerialWaitReceived(number, count, kArrivalWaitMs);
  return ReceivedNow(number);
}

std::string SerialLineTest::ReceivedNow(int number) {
  // Called without a buffer to learn the size, then again to fill it.
  std::string bytes(brixsim_SerialReceived(number, nullptr, 0), '\0');
  bytes.resize(brixsim_SerialReceived(number, bytes.data(), bytes.size()));
  return bytes;
}

BrixSimLineSettings SerialLineTest::Applied(uint32_t* records, int number) {
  BrixSimLineSettings settings{};
  const uint32_t count = brixsim_SerialGetSettings(number, &settings);
  if (records != nullptr) *records = count;
  return settings;
}

uint64_t steadyNs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// startNs must come from an earlier steadyNs, since the unsigned subtraction would wrap; 2500000
// ns gives 2.5.
double msSince(uint64_t startNs) {
  return static_cast<double>(steadyNs() - startNs) / 1e6;
}
