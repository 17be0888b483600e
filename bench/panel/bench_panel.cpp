// What the front panel costs a program: the port access cost and the interrupt latency of the
// program, measured in one run with no panel stream open and with one open and updating (the
// program's writes change the page, and a client toggles an input every 50 ms as a user would),
// and how long a write of the program takes to reach an open page.
// Attached (BRIX_SIM_ATTACH=NAME, the panel's URL as argument) it measures a program on a served
// controller; otherwise it serves the panel of its own controller in its own process.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BrixSDK_CE.h"
#include "BrixSim.h"
#include "callback_time.h"
#include "interrupt_waits.h"
#include "panel.h"
#include "percentile.h"

namespace {

constexpr int kInputSlot = 0;
constexpr int kOutputSlot = 1;
constexpr int kInterruptSlot = 4;
constexpr int kRounds = 5;
constexpr int kBatches = 2000;
constexpr int kAccessesPerBatch = 2000;
constexpr int kInterruptsPerRound = 1000;
constexpr auto kClickEvery = std::chrono::milliseconds(50);
constexpr size_t kKeptEvents = 64;
constexpr int kChangesShown = 50;
constexpr int kPollSpreadMs = 29;

// Mean nanoseconds of one port access per batch of reads and writes; the writes change the
// outputs that the page shows.
void measurePorts(std::vector<double>* samples) {
  for (int batch = 0; batch < kBatches; ++batch) {
    const int64_t start = monotonic_Ns();
    for (int i = 0; i < kAccessesPerBatch / 2; ++i) {
      _kor_slot_outp(kOutputSlot, 0, (batch + i) & 0xFF);
      (void)_kor_slot_inp(kInputSlot, 1);
    }
    samples->push_back(static_cast<double>(monotonic_Ns() - start) / kAccessesPerBatch);
  }
}

// Microseconds from raising the slot's interrupt to its callback.
void measureInterrupts(std::vector<double>* samples) {
  for (int i = 0; i < kInterruptsPerRound; ++i) {
    gCallbackAtNs.store(0);
    const int64_t raised = monotonic_Ns();
    brixsim_RaiseInterrupt(kInterruptSlot, 0);
    bench_SpinUntil([] { return gCallbackAtNs.load() != 0; }, "callback");
    samples->push_back(static_cast<double>(gCallbackAtNs.load() - raised) / 1000.0);
    bench_SpinUntil([] { return bench_SlotArmed(kInterruptSlot); }, "re-arm");
  }
}

struct Target {
  std::string host;
  int port = 0;
  std::string token;
};

// host and port between "http://" and "/?token=", the token after it.
bool parseUrl(const std::string& url, Target* target) {
  const std::string scheme = "http://";
  const size_t query = url.find("/?token=");
  const size_t colon = url.rfind(':', query);
  if (url.rfind(scheme, 0) != 0 || query == std::string::npos || colon == std::string::npos ||
      colon < scheme.size()) {
    return false;
  }
  std::string host = url.substr(scheme.size(), colon - scheme.size());
  if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
  *target = {host, std::atoi(url.c_str() + colon + 1), url.substr(query + 8)};
  return target->port > 0 && !target->token.empty();
}

// An open page: the event stream, read as it comes, and a click on an input every 50 ms.
class OpenPage {
 public:
  explicit OpenPage(const Target& target) : target_(target) {
    stream_ = std::thread([this] { Stream(); });
    clicks_ = std::thread([this] { Click(); });
  }
  ~OpenPage() {
    stop_ = true;
    clicks_.join();
    stream_.join();
  }
  long events() const { return events_; }
  // Waits up to 5 s for an event after since (nowNs) whose data holds needle; returns when it
  // arrived, or 0.
  int64_t WaitForEvent(const std::string& needle, int64_t since) {
    std::unique_lock<std::mutex> lock(mutex_);
    int64_t found = 0;
    arrived_.wait_for(lock, std::chrono::seconds(5), [&] {
      for (const auto& [at, text] : recent_) {
        if (at > since && text.find(needle) != std::string::npos) found = at;
      }
      return found != 0;
    });
    return found;
  }

 private:
  void Stream() {
    httplib::Client http(target_.host, target_.port);
    std::string received;
    http.Get(("/api/events?token=" + target_.token).c_str(), [&](const char* data, size_t n) {
      received.append(data, n);
      // Counts the complete events, keeping the start of the next.
      for (size_t end = received.find("\n\n"); end != std::string::npos;
           end = received.find("\n\n")) {
        if (received.compare(0, 6, "event:") == 0) Keep(received.substr(0, end));
        received.erase(0, end + 2);
      }
      return !stop_;
    });
  }
  void Keep(std::string event) {
    std::lock_guard<std::mutex> guard(mutex_);
    ++events_;
    recent_.emplace_back(monotonic_Ns(), std::move(event));
    if (recent_.size() > kKeptEvents) recent_.pop_front();
    arrived_.notify_all();
  }
  void Click() {
    httplib::Client http(target_.host, target_.port);
    const std::string path = "/api/action/slot-inputs?token=" + target_.token;
    for (uint32_t inputs = 0; !stop_; ++inputs) {
      http.Post(path.c_str(), "{\"slot\": 0, \"inputs\": " + std::to_string(inputs & 0xFF) + "}",
                "application/json");
      std::this_thread::sleep_for(kClickEvery);
    }
  }

  const Target target_;
  std::atomic<bool> stop_{false};
  std::atomic<long> events_{0};
  std::mutex mutex_;  // guards recent_
  std::condition_variable arrived_;
  std::deque<std::pair<int64_t, std::string>> recent_;
  std::thread stream_;
  std::thread clicks_;
};

// Milliseconds from the program's write of an output to the event that shows it on the page.
void measureShown(OpenPage& page, std::vector<double>* samples) {
  for (int i = 0; i < kChangesShown; ++i) {
    // Writes at varying points of the panel's reading cycle, not right after an event.
    std::this_thread::sleep_for(std::chrono::milliseconds((i * 7) % kPollSpreadMs));
    const int value = 0x80 | (i & 0x7F);
    const int64_t written = monotonic_Ns();
    _kor_slot_outp(kOutputSlot, 0, value);
    const std::string needle = "\"outputs\":" + std::to_string(value) + ",\"slot\":1}";
    const int64_t shown = page.WaitForEvent(needle, written);
    if (shown == 0) {
      std::fprintf(stderr, "bench_panel: the page was not told of output 0x%02X\n", value);
      std::exit(1);
    }
    samples->push_back(static_cast<double>(shown - written) / 1e6);
  }
}

// The share percentile of samples in any order.
double at(std::vector<double> samples, double share) {
  std::sort(samples.begin(), samples.end());
  return bench_Percentile(samples, share);
}

void report(const char* what, const char* unit, const std::vector<double>& without,
            const std::vector<double>& with) {
  std::printf(
      "%-22s no panel: median %8.2f %s  p99 %8.2f %s | panel open: median %8.2f %s  p99 %8.2f %s\n",
      what, at(without, 0.5), unit, at(without, 0.99), unit, at(with, 0.5), unit, at(with, 0.99),
      unit);
}

}  // namespace

int main(int argc, char** argv) {
  const char* attached = std::getenv("BRIX_SIM_ATTACH");
  std::string url = argc > 1 ? argv[1] : "";
  if (attached == nullptr || *attached == '\0') {
    brixsim_SetRealTime(1);
    std::string error;
    if (!panel_Start(PanelOptions{}, &url, &error)) {
      std::fprintf(stderr, "bench_panel: %s\n", error.c_str());
      return 1;
    }
  }
  Target target;
  if (!parseUrl(url, &target)) {
    std::fprintf(stderr, "usage: BRIX_SIM_ATTACH=NAME bench_panel PANEL_URL, or bench_panel\n");
    return 2;
  }
  kor_SetTriggerType(kInterruptSlot, 0);
  if (kor_RegisterSlotInterrupt(kInterruptSlot, benchcallback_Record) == 0) return 1;
  kor_EnableSlotInterrupt(kInterruptSlot, 1);

  std::vector<double> portsWithout, portsWith, interruptsWithout, interruptsWith;
  long events = 0;
  for (int round = 0; round < kRounds; ++round) {
    measurePorts(&portsWithout);
    measureInterrupts(&interruptsWithout);
    OpenPage page(target);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the stream is open
    measurePorts(&portsWith);
    measureInterrupts(&interruptsWith);
    events += page.events();
  }
  std::vector<double> shown;
  {
    OpenPage page(target);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    measureShown(page, &shown);
  }
  kor_UnregisterSlotInterrupt(kInterruptSlot);
  std::printf("bench_panel: %s controller, %d rounds, %ld panel events while open\n",
              attached != nullptr && *attached != '\0' ? "attached to a served" : "in-process",
              kRounds, events);
  report("port access", "ns", portsWithout, portsWith);
  report("interrupt latency", "us", interruptsWithout, interruptsWith);
  std::printf("%-22s write to event on the page: median %6.1f ms  p99 %6.1f ms  max %6.1f ms\n",
              "output shown", at(shown, 0.5), at(shown, 0.99), at(shown, 1.0));
  if (attached == nullptr || *attached == '\0') panel_Stop();
  return 0;
}
