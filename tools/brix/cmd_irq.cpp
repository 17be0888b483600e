// brix irq: raise slot interrupts on the virtual controller, and wait for and count the
// interrupts of a slot through the public API (a registered callback) within a time limit.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

#include "BrixSDK_CE.h"
#include "arguments.h"
#include "commands.h"
#include "sim_facts.h"

namespace {

// Interrupts counted by the callbacks; a callback has no argument, so there is one per slot.
struct Counter {
  // Guards count, which the callback raises and addWait reads.
  std::mutex lock;
  std::condition_variable changed;
  // Nothing sets this back to 0: it is the slot's total for the whole process, and addWait
  // compares that total with --count.
  int count = 0;
};
Counter gCounters[KOR_SLOT_COUNT];

// The slot is a template parameter because nothing can be passed at run time. Each instance is a
// separate plain function that fits the library's callback type and knows its own counter.
template <int Slot>
int32_t KOR_CALL countInterrupt() {
  Counter& counter = gCounters[Slot];
  {
    // Held only for the increment. Releasing it before the notification lets the woken waiter take
    // the lock at once.
    std::lock_guard<std::mutex> guard(counter.lock);
    ++counter.count;
  }
  counter.changed.notify_all();
  return 1;  // acknowledge
}

// Entry n must be countInterrupt<n>: addWait picks the callback and the counter with the same slot
// number, and a mix-up would leave it watching a counter that does not move.
constexpr KOR_SLOT_CALLBACK kCallbacks[KOR_SLOT_COUNT] = {
    countInterrupt<0>, countInterrupt<1>, countInterrupt<2>, countInterrupt<3>,
    countInterrupt<4>, countInterrupt<5>, countInterrupt<6>, countInterrupt<7>};

// Shared by both commands, with count meaning the interrupts to raise in one and those to wait for
// in the other. A raise of 0 means that the wait raises none itself.
struct Args {
  int slot = 0;
  int type = 0;
  int count = 1;
  int timeoutMs = 5000;
  int raise = 0;
  int intervalMs = 10;
};

// The range check on the slot is what makes it a valid index into gCounters and kCallbacks later.
void addSlotAndType(CLI::App& command, Args& args) {
  command.add_option("slot", args.slot, "Slot 0..7")
      ->required()
      ->transform(kNumberRule)
      ->check(CLI::Range(0, KOR_SLOT_COUNT - 1));
  command.add_option("--type", args.type, "Trigger type 0..2")
      ->transform(kNumberRule)
      ->check(CLI::Range(0, 2));
}

}  // namespace

void commands_AddRaise(CLI::App& parent, const std::string& name, const Options& options) {
  auto* raise = parent.add_subcommand(name, "Raise a slot's interrupt on the virtual controller");
  auto args = std::make_shared<Args>();
  addSlotAndType(*raise, *args);
  raise->add_option("-n,--count", args->count, "Interrupts to raise")
      ->transform(kNumberRule)
      ->check(CLI::Range(1, 100000));
  raise->callback([&options, args] {
    // Raises the whole batch in one call, without the pauses that Raiser puts between single
    // interrupts.
    const RaisedInterrupts state = facts_RaiseInterrupts(args->slot, args->type, args->count);
    const bool pending = state.pending;
    std::ostringstream text;
    text << "slot " << args->slot << " raised " << args->count << " (type " << args->type
         << "), pending " << (pending ? "yes" : "no") << ", delivered " << state.delivered << "\n";
    output_Print(options,
                 {{"slot", args->slot},
                  {"type", args->type},
                  {"raised", args->count},
                  {"pending", pending},
                  {"delivered", state.delivered}},
                 text.str());
  });
}

namespace {

// Raises args.raise interrupts on the virtual controller, paced, while the caller waits. Its end
// stops the raising at once, so that the wait's time limit holds.
class Raiser {
 public:
  // The thread keeps a reference to args, which must therefore outlive this object.
  explicit Raiser(const Args& args) : thread_([this, args] { Run(args); }) {}
  ~Raiser() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      // Set under the lock, so that the change cannot fall between the thread's test of the flag
      // and its going to sleep, where the notification would be lost.
      stopped_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  void Run(const Args& args) {
    std::unique_lock<std::mutex> guard(lock_);
    for (int i = 0; i < args.raise; ++i) {
      // Returns true when asked to stop and false when the pause has run out, which is the cue to
      // raise. With 3 interrupts and an interval of 10 ms, they come after roughly 10, 20 and 30
      // ms.
      if (wake_.wait_for(guard, std::chrono::milliseconds(args.intervalMs),
                         [this] { return stopped_; })) {
        return;
      }
      facts_RaiseInterrupts(args.slot, args.type, 1);
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  bool stopped_ = false;
  std::thread thread_;  // last: it starts once the members it uses exist
};

void addWait(CLI::App& irq, const Options& options) {
  auto* wait = irq.add_subcommand(
      "wait", "Register a callback for a slot and count its interrupts until --count or timeout");
  auto args = std::make_shared<Args>();
  addSlotAndType(*wait, *args);
  wait->add_option("-n,--count", args->count, "Interrupts to wait for")
      ->transform(kNumberRule)
      ->check(CLI::Range(1, 1000000));
  wait->add_option("-t,--timeout", args->timeoutMs, "Time limit in milliseconds")
      ->transform(kNumberRule)
      ->check(CLI::Range(0, 86400000));
  wait->add_option("--raise", args->raise,
                   "Also raise this many interrupts on the virtual controller meanwhile")
      ->transform(kNumberRule)
      ->check(CLI::Range(0, 1000000));
  wait->add_option("--interval", args->intervalMs, "Pause before each raised interrupt, ms")
      ->transform(kNumberRule)
      ->check(CLI::Range(0, 60000));
  wait->callback([&options, args] {
    // Checked before the slot is touched, so a refusal leaves no callback registered.
    if (args->raise > 0) facts_RequireVirtualController("brix irq wait --raise");
    Counter& counter = gCounters[args->slot];
    kor_SetTriggerType(args->slot, args->type);
    if (kor_RegisterSlotInterrupt(args->slot, kCallbacks[args->slot]) == 0) {
      kor_UnregisterSlotInterrupt(args->slot);
      output_FailWithLastError("cannot register slot " + std::to_string(args->slot));
    }
    // Comes after the registration, so that the callback is in place before interrupts are let
    // through.
    kor_EnableSlotInterrupt(args->slot, 1);
    const auto start = std::chrono::steady_clock::now();
    int counted = 0;
    {
      // Declared before the guard and so destroyed after it. The counter's lock is free again when
      // the destructor joins the thread; otherwise a last raise whose callback needs that lock
      // could block the join for good.
      const Raiser raiser(*args);
      std::unique_lock<std::mutex> guard(counter.lock);
      // The condition is tested before any sleep, so interrupts that arrived since the enabling
      // count too. With a time limit of 0 this just takes the current count.
      counter.changed.wait_until(guard, start + std::chrono::milliseconds(args->timeoutMs),
                                 [&] { return counter.count >= args->count; });
      // Copied while the lock is held. It can be higher than --count if more interrupts came in
      // before the waiter woke.
      counted = counter.count;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
    kor_UnregisterSlotInterrupt(args->slot);
    // Judged by the count and not by how the wait ended: reaching --count right at the deadline is
    // still a success.
    const bool timedOut = counted < args->count;
    std::ostringstream text;
    text << "slot " << args->slot << ": " << counted << " interrupt(s) in " << elapsed << " ms"
         << (timedOut ? " (time limit reached)" : "") << "\n";
    const nlohmann::json record = {{"slot", args->slot},
                                   {"type", args->type},
                                   {"count", counted},
                                   {"elapsedMs", elapsed},
                                   {"timedOut", timedOut}};
    // The same record is printed either way; a wait that fell short goes through the failure
    // output instead.
    if (!timedOut) return output_Print(options, record, text.str());
    output_PrintFailure(options, record, text.str(),
                        "fewer interrupts than --count within the time limit");
  });
}

}  // namespace

void commands_AddInterrupts(CLI::App& app, const Options& options) {
  auto* irq = app.add_subcommand("irq", "Raise and count slot interrupts");
  // Exactly one of raise and wait must be named.
  irq->require_subcommand(1);
  commands_AddRaise(*irq, "raise", options);
  addWait(*irq, options);
}
