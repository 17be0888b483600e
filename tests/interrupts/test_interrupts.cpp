// Slot interrupts against the virtual controller's latches, with real service threads: the
// register sequences, registration and its failures, callbacks and acknowledges, servicing by
// the application, and stopping a service thread safely.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "BrixSDK_CE.h"
#include "interrupt_fixture.h"
#include "platform/events.h"
#include "platform/kernel.h"

namespace {

using Writes = std::vector<std::pair<uint16_t, uint8_t>>;

// What each slot's callback saw. A callback has no argument, so there is one per slot.
struct Probe {
  // Raised near the end of the callback, after inside has dropped, so a test that sees the count
  // knows the recorded values of that call are in place.
  std::atomic<int> calls{0};
  // Callbacks between entry and exit; 1 while one is held at the gate, 2 if a second one got in
  // beside it.
  std::atomic<int> inside{0};
  // Stays set once two callbacks of the slot have met; SetUp clears it.
  std::atomic<bool> overlapped{false};
  // The callback's return value: with 1 the interrupt is acknowledged after the callback, with 0
  // the application has to do it.
  std::atomic<int32_t> result{1};
  std::atomic<int> priority{-1};
  std::atomic<bool> gate{true};               // false: the callback waits until it opens
  std::atomic<bool> unregisterItself{false};  // on the next call only
  std::atomic<bool> registerAgain{false};     // after unregistering itself, and enable
  // -1 means the call has not returned yet, as the SDK functions give 0 or 1.
  std::atomic<int32_t> unregisterResult{-1};
  std::atomic<int32_t> registerResult{-1};
};
Probe gProbes[8];

// The slot is a template parameter because the callback receives no argument to tell it by.
// Unregistering and registering again come before the wait at the gate, so a test can hold the old
// callback alive while the slot already has a new registration.
template <int Slot>
int32_t KOR_CALL probe() {
  Probe& p = gProbes[Slot];
  // fetch_add returns the count before this entry, so anything but 0 means another callback of the
  // slot is still inside.
  if (p.inside.fetch_add(1) != 0) p.overlapped = true;
  p.priority = platform_GetThreadPriority();
  // exchange clears the request as it reads it; otherwise the next callback, after a new
  // registration, would unregister the slot again.
  if (p.unregisterItself.exchange(false)) {
    p.unregisterResult = kor_UnregisterSlotInterrupt(Slot);
    if (p.registerAgain.load()) {
      p.registerResult = kor_RegisterSlotInterrupt(Slot, probe<Slot>);
      kor_EnableSlotInterrupt(Slot, 1);
    }
  }
  while (!p.gate.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  p.inside.fetch_sub(1);
  p.calls.fetch_add(1);
  return p.result.load();
}

// Lets a slot number known only at run time select its compiled callback.
constexpr KOR_SLOT_CALLBACK kProbes[8] = {probe<0>, probe<1>, probe<2>, probe<3>,
                                          probe<4>, probe<5>, probe<6>, probe<7>};

// User plus system time of the whole process, in milliseconds. It covers every thread, so a
// service thread that spins shows up even though the test thread sleeps.
double processCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

}  // namespace

class Interrupts : public InterruptTest {
 protected:
  void SetUp() override {
    InterruptTest::SetUp();
    // The probes are global and carry their state from test to test. inside is not reset, as it
    // returns to 0 by itself when the callbacks leave.
    for (Probe& p : gProbes) {
      p.calls = 0;
      p.overlapped = false;
      p.result = 1;
      p.priority = -1;
      p.gate = true;
      p.unregisterItself = false;
      p.registerAgain = false;
      p.unregisterResult = -1;
      p.registerResult = -1;
    }
  }
  // Registers slot with its probe, sets the trigger type and enables it.
  static void Serve(int32_t slot, int32_t type) {
    // Registration comes first and enabling last, so the slot has its event and callback before an
    // interrupt can be delivered.
    ASSERT_EQ(kor_RegisterSlotInterrupt(slot, kProbes[slot]), 1);
    kor_SetTriggerType(slot, type);
    kor_EnableSlotInterrupt(slot, 1);
  }
  static bool CallsReach(int32_t slot, int calls) {
    // Compares with >= because the count may pass the wanted value between two polls; tests that
    // need an exact number check it separately.
    return eventually([&] { return gProbes[slot].calls.load() >= calls; });
  }
  // With the slot's first callback held at its gate and the slot registered anew: the next
  // interrupt reaches the new service thread, which calls back only after the first callback
  // has returned.
  static void ExpectTheNextCallbackToWaitForTheFirst(int32_t slot) {
    ASSERT_TRUE(Raise(slot, 0));
    // The second delivery shows that the interrupt left the latch, so a missing callback
    // afterwards is due to the waiting and not to a lost interrupt.
    ASSERT_TRUE(eventually([slot] { return Latches().delivered[slot] == 2; }));
    // Time for the new thread to call back, if it were going to.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(gProbes[slot].inside.load(), 1);
    gProbes[slot].gate = true;
    ASSERT_TRUE(CallsReach(slot, 2));
    EXPECT_FALSE(gProbes[slot].overlapped.load());
  }
};

TEST_F(Interrupts, EnableAndDisableChangeOnlyTheSlotsBits) {
  // Bits of other slots, 0 and 7 here and 4 in the next register, which both operations must
  // preserve. Slot 2 is bit 0x04, so 0x81 turns into 0x85 and back, and 0x10 into 0x14 and back.
  _kor_outp(0x700A, 0x81);
  _kor_outp(0x7022, 0x10);
  kor_SetTriggerType(2, 1);
  StartLog();
  kor_EnableSlotInterrupt(2, 1);
  kor_EnableSlotInterrupt(2, 0);
  const std::vector<BrixSimAccess> log = Accesses();
  ASSERT_EQ(log.size(), 10u);
  // Enabling reads and writes the enable register of the type, then the mask at 0x7022. Disabling
  // does the same and then acknowledges with the slot bit to 0x700B and 0xFF to 0x7003. The enable
  // register lies at 0x7008 + 2 * type, with the clear register one above it.
  const uint16_t ports[] = {0x700A, 0x700A, 0x7022, 0x7022, 0x700A,
                            0x700A, 0x7022, 0x7022, 0x700B, 0x7003};
  const uint8_t values[] = {0x81, 0x85, 0x10, 0x14, 0x85, 0x81, 0x14, 0x10, 0x04, 0xFF};
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].port, ports[i]) << i;
    EXPECT_EQ(log[i].value, values[i]) << i;
    // The first eight accesses alternate read and write; the two of the acknowledge are both
    // writes.
    EXPECT_EQ(log[i].isWrite, i % 2 == 1 || i >= 8) << i;
  }
}

TEST_F(Interrupts, TriggerTypeOutOfRangeStoresZero) {
  for (int32_t type : {3, -1, 1000}) {
    // Stores 2 first: if the bad type were ignored instead of stored as 0, the write would go to
    // 0x700C and not to 0x7008.
    kor_SetTriggerType(1, 2);
    kor_SetTriggerType(1, type);
    StartLog();
    kor_EnableSlotInterrupt(1, 1);
    EXPECT_EQ(writesOf(Accesses()), (Writes{{0x7008, 0x02}, {0x7022, 0x02}})) << type;
    kor_EnableSlotInterrupt(1, 0);
  }
}

TEST_F(Interrupts, ChangingTheTypeOfAnEnabledSlotLeavesTheOldBit) {
  kor_SetTriggerType(4, 0);
  kor_EnableSlotInterrupt(4, 1);
  kor_SetTriggerType(4, 2);
  StartLog();
  // The disable works on the type stored now, so it clears bit 4 in the register of type 2 and
  // never touches the one of type 0, where 0x10 remains. The mask bit does go, as the mask is
  // shared by the types.
  kor_EnableSlotInterrupt(4, 0);
  const Writes writes = writesOf(Accesses());
  EXPECT_EQ(writes, (Writes{{0x700C, 0x00}, {0x7022, 0x00}, {0x700D, 0x10}, {0x7003, 0xFF}}));
  EXPECT_EQ(Registers().enable[0], 0x10);
}

TEST_F(Interrupts, SlotsOutsideZeroToSevenAreRefused) {
  // A marker value: finding it unchanged at the end proves that refused slots do not set the last
  // error.
  kor_SetLastError(0x777);
  StartLog();
  for (int32_t slot : {8, -1, 0xFF, 0x1009}) {
    kor_SetTriggerType(slot, 1);
    EXPECT_EQ(kor_SetSlotInterruptPriority(slot, 3), 0);
    EXPECT_EQ(kor_GetSlotInterruptEvent(slot), 0);
    kor_SetSlotInterruptEvent(slot, 5);
    EXPECT_EQ(kor_InterruptInitialize(slot), 0);
    kor_InterruptDone(slot);
    kor_EnableSlotInterrupt(slot, 1);
    kor_EnableSlotInterrupt(slot, 0);
    EXPECT_EQ(kor_RegisterSlotInterrupt(slot, kProbes[0]), 0);
    EXPECT_EQ(kor_UnregisterSlotInterrupt(slot), 0);
  }
  EXPECT_TRUE(Accesses().empty());
  EXPECT_EQ(kor_GetLastError(), 0x777u);
  // Only the low 8 bits of a slot number count: 0x103 is slot 3.
  kor_SetTriggerType(0x103, 1);
  kor_EnableSlotInterrupt(0x103, 1);
  EXPECT_EQ(Registers().enable[1], 0x08);
  kor_SetTriggerType(3, 0);
  kor_EnableSlotInterrupt(3, 0);
}

TEST_F(Interrupts, SecondRegistrationFailsAndKeepsTheFirstCallback) {
  Serve(1, 0);
  EXPECT_EQ(kor_RegisterSlotInterrupt(1, kProbes[2]), 0);
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_SLOT_REGISTERED);
  // Raised after the refused attempt, so the callback that runs shows which registration survived.
  brixsim_RaiseInterrupt(1, 0);
  ASSERT_TRUE(CallsReach(1, 1));
  EXPECT_EQ(gProbes[2].calls.load(), 0);
  EXPECT_EQ(kor_RegisterSlotInterrupt(2, nullptr), 0);  // a null callback registers nothing
  EXPECT_EQ(kor_GetSlotInterruptEvent(2), 0);
  EXPECT_EQ(kor_UnregisterSlotInterrupt(1), 1);
  EXPECT_EQ(kor_UnregisterSlotInterrupt(1), 0);
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_SLOT_NOT_REGISTERED);
}

TEST_F(Interrupts, CallbackRunsForEachInterruptAndAcknowledges) {
  Serve(5, 2);
  brixsim_RaiseInterrupt(5, 0);  // a type the slot is not enabled for: stays pending only
  ASSERT_TRUE(Raise(5, 2));
  ASSERT_TRUE(CallsReach(5, 1));
  ASSERT_TRUE(Raise(5, 2));
  ASSERT_TRUE(CallsReach(5, 2));
  // The acknowledge follows the callback's return, which is later than the call count, so the
  // clear has to be waited for.
  ASSERT_TRUE(eventually([] { return Latches().cleared[5] == 2; }));
  EXPECT_EQ(Latches().pending[2], 0);
  // 0x20 is bit 5: the type 0 interrupt raised first is still waiting in its own latch.
  EXPECT_EQ(Latches().pending[0], 0x20);
  EXPECT_EQ(Latches().delivered[5], 2u);
  EXPECT_EQ(gProbes[5].calls.load(), 2);
}

TEST_F(Interrupts, CallbackReturningZeroLeavesTheAcknowledgeToTheApplication) {
  // Set before the slot is served, so the first callback already returns 0.
  gProbes[6].result = 0;
  Serve(6, 1);
  const uint32_t eoiBefore = Registers().eoiCount;
  StartLog();
  brixsim_RaiseInterrupt(6, 1);
  ASSERT_TRUE(CallsReach(6, 1));
  brixsim_RaiseInterrupt(6, 1);  // still in service: not delivered again
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(writesOf(Accesses()).empty());
  EXPECT_EQ(Registers().eoiCount, eoiBefore);
  kor_InterruptDone(6);
  EXPECT_EQ(writesOf(Accesses()), (Writes{{0x700B, 0x40}, {0x7003, 0xFF}}));
  brixsim_RaiseInterrupt(6, 1);  // re-armed by the acknowledge
  ASSERT_TRUE(CallsReach(6, 2));
  // Three raises give two callbacks, because the one raised during service was not delivered
  // separately.
  EXPECT_EQ(gProbes[6].calls.load(), 2);
}

TEST_F(Interrupts, DeliveredOnlyWhileEnabledForTheTypeAndUnmasked) {
  kor_SetTriggerType(0, 1);
  // Opens the slot's event without registering a callback, so the test can look at the descriptor
  // itself.
  ASSERT_EQ(kor_InterruptInitialize(0), 1);
  const int fd = static_cast<int>(kor_GetSlotInterruptEvent(0));
  auto signalled = [fd] {
    // A timeout of 0 only asks whether the event is set. Nothing is read, so the event is not
    // consumed and stays signalled after the first delivery.
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
  };
  brixsim_RaiseInterrupt(0, 1);  // pending before the slot is enabled
  EXPECT_FALSE(signalled());
  _kor_outp(0x700A, 0x01);  // enabled for the type, still masked
  EXPECT_FALSE(signalled());
  _kor_outp(0x7022, 0x01);
  EXPECT_TRUE(signalled());
  EXPECT_EQ(Latches().delivered[0], 1u);
  kor_InterruptDone(0);
  brixsim_RaiseInterrupt(0, 2);  // another type
  EXPECT_EQ(Latches().delivered[0], 1u);
  kor_EnableSlotInterrupt(0, 0);
  // The entry is emptied before the close, so the slot does not keep a descriptor number that the
  // system may hand out again.
  kor_SetSlotInterruptEvent(0, 0);
  platform_CloseEvent(fd);
}

TEST_F(Interrupts, RegisteringAgainOpensANewEventAndThread) {
  for (int round = 1; round <= 3; ++round) {
    Serve(3, 0);
    EXPECT_NE(kor_GetSlotInterruptEvent(3), 0);
    ASSERT_TRUE(Raise(3, 0));
    // The probe is not reset between rounds, so its count equals the round number.
    ASSERT_TRUE(CallsReach(3, round));
    ASSERT_EQ(kor_UnregisterSlotInterrupt(3), 1);
    EXPECT_EQ(kor_GetSlotInterruptEvent(3), 0);
    // Unregistering also disables the slot: bit 3 is gone from the type 0 enable register.
    EXPECT_EQ(Registers().enable[0] & 0x08, 0);
  }
}

TEST_F(Interrupts, ServiceThreadWaitsOnAReplacedEvent) {
  Serve(2, 0);
  const int own = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  ASSERT_GT(own, 0);
  // Kept because replacing the entry does not close the old event; the test closes it at the end.
  const KOR_HANDLE named = kor_GetSlotInterruptEvent(2);
  kor_SetSlotInterruptEvent(2, own);
  EXPECT_EQ(kor_GetSlotInterruptEvent(2), own);
  brixsim_RaiseInterrupt(2, 0);  // sets the named event, which nobody waits on now
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(gProbes[2].calls.load(), 0);
  // An eventfd takes an 8-byte integer and adds it to its counter, which makes the descriptor
  // readable and wakes the thread.
  const uint64_t one = 1;
  ASSERT_EQ(write(own, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  ASSERT_TRUE(CallsReach(2, 1));
  // Unregistration closes the slot's event, here the application's own.
  ASSERT_EQ(kor_UnregisterSlotInterrupt(2), 1);
  // F_GETFD fails with -1 on a closed descriptor.
  EXPECT_EQ(fcntl(own, F_GETFD), -1);
  platform_CloseEvent(named);
}

TEST_F(Interrupts, AnUnusableEventLeavesTheServiceThreadWaitingForTheNext) {
  Serve(5, 0);
  const KOR_HANDLE named = kor_GetSlotInterruptEvent(5);
  const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GT(devNull, 0);
  // -5 is no descriptor at all. /dev/null is open, but poll reports it ready at once and read
  // returns 0 bytes, so a loop that simply tried again would never rest.
  for (KOR_HANDLE unusable : {KOR_HANDLE{-5}, KOR_HANDLE{devNull}}) {
    kor_SetSlotInterruptEvent(5, unusable);
    // The thread waits for the next change of the entry: it does not spin meanwhile.
    const double cpuBefore = processCpuMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // A thread spinning through the 100 ms would use about that much processor time, well above
    // the limit of 50.
    EXPECT_LT(processCpuMs() - cpuBefore, 50.0) << unusable;
    EXPECT_EQ(gProbes[5].calls.load(), 0);
  }
  kor_SetSlotInterruptEvent(5, named);  // the thread follows the entry again
  ASSERT_TRUE(Raise(5, 0));
  ASSERT_TRUE(CallsReach(5, 1));
  ASSERT_EQ(kor_UnregisterSlotInterrupt(5), 1);
  // The slot had its named event back when it was unregistered, so this descriptor still belongs
  // to the test.
  close(devNull);
}

TEST_F(Interrupts, PriorityAppliesToTheServiceThread) {
  kor_SetLastError(0x777);
  // -1 and 8 lie just outside the accepted range 0 to 7, and refusing them leaves the last error
  // alone.
  EXPECT_EQ(kor_SetSlotInterruptPriority(7, -1), 0);
  EXPECT_EQ(kor_SetSlotInterruptPriority(7, 8), 0);
  EXPECT_EQ(kor_GetLastError(), 0x777u);
  EXPECT_EQ(kor_SetSlotInterruptPriority(7, 1), 1);  // kept for the thread started next
  Serve(7, 0);
  ASSERT_TRUE(Raise(7, 0));
  ASSERT_TRUE(CallsReach(7, 1));
  // The callback reads the priority of the thread it runs on, so this checks the thread itself and
  // not a stored setting.
  EXPECT_EQ(gProbes[7].priority.load(), 1);
  EXPECT_EQ(kor_SetSlotInterruptPriority(7, 5), 1);  // applied to the running thread
  ASSERT_TRUE(Raise(7, 0));
  ASSERT_TRUE(CallsReach(7, 2));
  EXPECT_EQ(gProbes[7].priority.load(), 5);
  EXPECT_EQ(kor_SetSlotInterruptPriority(7, 3), 1);
}

TEST_F(Interrupts, ApplicationThreadPollsTheEventHandle) {
  constexpr int kInterrupts = 50;
  kor_SetTriggerType(3, 2);
  ASSERT_EQ(kor_InterruptInitialize(3), 1);
  const int fd = static_cast<int>(kor_GetSlotInterruptEvent(3));
  ASSERT_GT(fd, 0);
  kor_EnableSlotInterrupt(3, 1);
  std::atomic<int> served{0};
  std::thread application([&] {
    while (served.load() < kInterrupts) {
      pollfd p{fd, POLLIN, 0};
      // The limit of 5 seconds lets the thread end when an interrupt goes missing; without it the
      // join below would hang.
      if (poll(&p, 1, 5000) != 1) break;
      uint64_t count = 0;
      // Reading returns the event's count and sets it back to 0, so the next poll waits for a new
      // interrupt.
      if (read(fd, &count, sizeof count) != static_cast<ssize_t>(sizeof count)) continue;
      // Acknowledge before counting: an interrupt raised before the clear would merge with
      // this one.
      kor_InterruptDone(3);
      served.fetch_add(1);
    }
  });
  for (int i = 1; i <= kInterrupts; ++i) {
    brixsim_RaiseInterrupt(3, 2);
    // The next interrupt is raised only after the last one was served, so no two merge and the 50
    // raises must give exactly 50 services.
    if (!eventually([&] { return served.load() >= i; })) break;
  }
  application.join();
  EXPECT_EQ(served.load(), kInterrupts);
  // Read before the slot is disabled, because disabling acknowledges as well and would add one to
  // the count.
  EXPECT_EQ(Latches().cleared[3], static_cast<uint32_t>(kInterrupts));
  kor_EnableSlotInterrupt(3, 0);
  kor_SetSlotInterruptEvent(3, 0);
  platform_CloseEvent(fd);
}

TEST_F(Interrupts, UnregistrationWaitsForARunningCallback) {
  Serve(4, 0);
  // Closed before the interrupt is raised, so the callback is sure to be held.
  gProbes[4].gate = false;
  brixsim_RaiseInterrupt(4, 0);
  ASSERT_TRUE(eventually([] { return gProbes[4].inside.load() == 1; }));
  std::atomic<int32_t> result{-1};
  std::thread unregister([&] { result = kor_UnregisterSlotInterrupt(4); });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(result.load(), -1);  // still waiting for the callback
  gProbes[4].gate = true;
  unregister.join();
  EXPECT_EQ(result.load(), 1);
  EXPECT_EQ(gProbes[4].calls.load(), 1);
  // The callback asked for an acknowledge, but the slot was unregistered meanwhile: the only
  // acknowledge is the one of the disable.
  EXPECT_EQ(Latches().cleared[4], 1u);
}

TEST_F(Interrupts, CallbackMayUnregisterItsOwnSlot) {
  // Unregistering waits for a running callback when another thread asks. Called from that callback
  // it has to return without waiting, or it would wait for itself.
  gProbes[1].unregisterItself = true;
  Serve(1, 0);
  brixsim_RaiseInterrupt(1, 0);
  ASSERT_TRUE(CallsReach(1, 1));
  EXPECT_EQ(gProbes[1].unregisterResult.load(), 1);
  EXPECT_EQ(kor_GetSlotInterruptEvent(1), 0);
  gProbes[1].unregisterItself = false;
  Serve(1, 0);
  ASSERT_TRUE(Raise(1, 0));
  ASSERT_TRUE(CallsReach(1, 2));
}

TEST_F(Interrupts, CallbackThatRegistersItsSlotAgainNeverOverlapsTheNext) {
  gProbes[2].unregisterItself = true;
  gProbes[2].registerAgain = true;
  gProbes[2].gate = false;
  Serve(2, 0);
  brixsim_RaiseInterrupt(2, 0);
  // The callback stores this result before it reaches the closed gate, so the first callback is
  // still inside when the helper raises the next interrupt.
  ASSERT_TRUE(eventually([] { return gProbes[2].registerResult.load() == 1; }));
  EXPECT_EQ(gProbes[2].unregisterResult.load(), 1);
  ExpectTheNextCallbackToWaitForTheFirst(2);
}

TEST_F(Interrupts, RegistrationWhileAnUnregistrationWaitsNeverOverlapsTheOldCallback) {
  Serve(6, 0);
  gProbes[6].gate = false;
  brixsim_RaiseInterrupt(6, 0);
  ASSERT_TRUE(eventually([] { return gProbes[6].inside.load() == 1; }));
  std::thread unregister([] { EXPECT_EQ(kor_UnregisterSlotInterrupt(6), 1); });
  // The entries are empty while the unregistration waits for the callback.
  ASSERT_TRUE(eventually([] { return kor_GetSlotInterruptEvent(6) == 0; }));
  Serve(6, 0);
  ExpectTheNextCallbackToWaitForTheFirst(6);
  // Joined after the helper has opened the gate; the unregistration cannot return while the old
  // callback is held.
  unregister.join();
}

TEST_F(Interrupts, StormOnSeveralSlots) {
  constexpr int kStormSlots = 6;
  constexpr int kRaises = 400;
  // slot % 3 spreads the six slots over the types: 0 and 3 get type 0, 1 and 4 type 1, 2 and 5
  // type 2.
  for (int32_t slot = 0; slot < kStormSlots; ++slot) Serve(slot, slot % 3);
  std::vector<std::thread> threads;
  for (int32_t slot = 0; slot < kStormSlots; ++slot) {
    threads.emplace_back([slot] {
      for (int i = 0; i < kRaises; ++i) {
        // Raised without waiting for service, so interrupts may merge and the number of callbacks
        // is not fixed. The checks below therefore compare the counters with each other and not
        // with 400.
        brixsim_RaiseInterrupt(slot, slot % 3);
        if (i % 8 == 0) std::this_thread::yield();
      }
    });
  }
  // Slots 6 and 7 flip their enable bits meanwhile, in registers all slots share; a bit that
  // another slot's read-modify-write took away would be missing right after its enable.
  std::atomic<bool> bitLost{false};
  for (int32_t slot = kStormSlots; slot < 8; ++slot) {
    threads.emplace_back([slot, &bitLost] {
      const uint8_t bit = static_cast<uint8_t>(1u << slot);
      kor_SetTriggerType(slot, 0);
      for (int i = 0; i < 5 * kRaises; ++i) {
        kor_EnableSlotInterrupt(slot, 1);
        const BrixSimBackplaneState now = Registers();
        // The bit must be set in both the enable register and the mask. Only this thread clears
        // it, so a missing bit means that another slot wrote back an old value.
        if ((now.enable[0] & now.mask & bit) == 0) bitLost = true;
        kor_EnableSlotInterrupt(slot, 0);
      }
      // Leaves slots 6 and 7 enabled, so their bits appear in the final register values: 0xC9 is
      // 1100 1001.
      kor_EnableSlotInterrupt(slot, 1);
    });
  }
  for (std::thread& thread : threads) thread.join();

  // Callbacks may still be running after the raising threads end. The storm is over when each slot
  // has as many deliveries and clears as callbacks and no latch is pending.
  ASSERT_TRUE(eventually([] {
    const BrixSimInterruptState latches = Latches();
    for (int32_t slot = 0; slot < kStormSlots; ++slot) {
      const uint32_t calls = static_cast<uint32_t>(gProbes[slot].calls.load());
      if (latches.delivered[slot] != calls || latches.cleared[slot] != calls) return false;
    }
    return (latches.pending[0] | latches.pending[1] | latches.pending[2]) == 0;
  }));
  EXPECT_FALSE(bitLost.load());
  const BrixSimBackplaneState registers = Registers();
  EXPECT_EQ(registers.enable[0], 0xC9);  // slots 0, 3, 6, 7
  EXPECT_EQ(registers.enable[1], 0x12);  // slots 1, 4
  EXPECT_EQ(registers.enable[2], 0x24);  // slots 2, 5
  EXPECT_EQ(registers.mask, 0xFF);
  for (int32_t slot = 0; slot < kStormSlots; ++slot) {
    EXPECT_FALSE(gProbes[slot].overlapped.load()) << slot;
    EXPECT_GT(gProbes[slot].calls.load(), 0) << slot;
  }
}

TEST_F(Interrupts, RegisterAndUnregisterWhileInterruptsArrive) {
  std::atomic<bool> stop{false};
  // Raises without pause, so interrupts can fall into any stage of registering and unregistering,
  // including the times when no callback is registered.
  std::thread raiser([&] {
    while (!stop.load()) {
      brixsim_RaiseInterrupt(4, 0);
      std::this_thread::yield();
    }
  });
  for (int round = 0; round < 30; ++round) {
    Serve(4, 0);
    // Gives the service thread a chance to run before the slot is released again; the check after
    // the loop needs at least one callback in the 30 rounds.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(kor_UnregisterSlotInterrupt(4), 1);
  }
  stop = true;
  raiser.join();
  EXPECT_GT(gProbes[4].calls.load(), 0);
  EXPECT_FALSE(gProbes[4].overlapped.load());
  EXPECT_EQ(kor_GetSlotInterruptEvent(4), 0);
}
