// Every export called with hostile arguments: null pointers, slots and channels far out of
// range, huge lengths, unterminated and over-long strings, closed and never-opened handles.
// Each call returns its documented result and error code, writes nothing outside the caller's
// buffer and touches no port that it does not own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "BrixSDK_CE.h"
#include "BrixSim.h"
#include "guarded_buffer.h"
#include "support/sim_fixture.h"

namespace {

// Default of both error fields of Case. Run treats it as a wildcard, so a case cannot demand this
// very value as its error code.
constexpr uint32_t kAnyError = 0xFFFFFFFF;  // the call's error code is not checked
// Keeps the cases that end by a receive time-out short, since each of them waits this long on the
// remote port.
constexpr uint32_t kQuickReceiveMs = 30;

// Slot windows of the eight slots: (slot + 4) * 0x800.
constexpr uint16_t kFirstSlotPort = 0x2000;
// Exclusive end: slot 7 starts at (7 + 4) * 0x800 = 0x5800 and its window of 0x800 ports ends just
// below 0x6000.
constexpr uint16_t kPastSlotPorts = 0x6000;

// One row of a table that Run works through. A row names the expected result and, where it
// matters, the error code; fields left out keep the wildcard.
struct Case {
  std::string name;
  // Returns int64_t so that handles, 32-bit results and flags share one type. Functions without a
  // result are wrapped as "call, 0", so their row proves that the call returns and, if a code is
  // given, what it left as last error.
  std::function<int64_t()> call;
  int64_t result;
  uint32_t error = kAnyError;
  uint32_t orError = kAnyError;  // a second code the documentation allows
};

// Opens two ports for each test: COM8, used with the tesk_ and uart_ calls, and COM9, used with
// the korsx_ calls. Tests put their calls into tables of Case and hand them to Run; TouchedNothing
// judges the port log afterwards.
class HostileInputs : public SimTest {
 protected:
  void SetUp() override {
    // The base fixture is set up first and torn down last, so both ports are opened and closed
    // while it is in place.
    SimTest::SetUp();
    remote_ = uart_Open("COM8,115200,N,8,1");
    sx_ = uart_Open("COM9,115200,N,8,1");
    ASSERT_NE(remote_, KOR_INVALID_HANDLE);
    ASSERT_NE(sx_, KOR_INVALID_HANDLE);
    uart_SetTimeOut(remote_, kQuickReceiveMs, 1);
  }
  void TearDown() override {
    // The result is not checked, because a test may have closed the port itself and left
    // KOR_INVALID_HANDLE here, for which uart_Close returns 0.
    uart_Close(remote_);
    uart_Close(sx_);
    // Both ports are closed by now, so the call names none. It passes 200 with the same last
    // argument that SetUp used for its 30.
    uart_SetTimeOut(KOR_INVALID_HANDLE, 200, 1);
    SimTest::TearDown();
  }

  // Runs each case with a cleared last error and checks its result and error code.
  void Run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // Without this, a code left by the case before could satisfy or spoil the check of this one.
      kor_ClearLastError();
      // EXPECT rather than ASSERT: a failing row is reported under its name and the rows after it
      // still run.
      EXPECT_EQ(c.call(), c.result);
      // Read straight after the call, before any other library call could replace the code.
      const uint32_t error = kor_GetLastError();
      // The code passes if it equals either field, and is not looked at when error holds the
      // wildcard. With KOR_ERR_SUCCESS as error, a call that sets any code fails the row.
      if (c.error != kAnyError && error != c.orError) {
        EXPECT_EQ(error, c.error);
      }
    }
  }

  // True when the log holds no access to a slot window and no write at all.
  static bool TouchedNothing(const std::vector<BrixSimAccess>& log) {
    for (const BrixSimAccess& access : log) {
      // A write counts on any port, a read just inside the slot windows. So a read at 0x5FFF fails
      // the check, while a read at 0x6000 or below 0x2000 is accepted.
      if (access.isWrite || (access.port >= kFirstSlotPort && access.port < kPastSlotPorts)) {
        return false;
      }
    }
    return true;
  }

  // Holds KOR_INVALID_HANDLE whenever no port is open. A test that closes the port must put that
  // value back, or TearDown closes the same handle a second time.
  KOR_HANDLE remote_ = KOR_INVALID_HANDLE;
  KOR_HANDLE sx_ = KOR_INVALID_HANDLE;
};

// Null output pointers: the serial receives refuse them, every other function stores nothing
// and still reports what the exchange gave.
TEST_F(HostileInputs, NullPointersAreNeverDereferenced) {
  // Local copies, because a lambda can capture a local by value but reaches a member through this.
  const KOR_HANDLE r = remote_;
  const KOR_HANDLE s = sx_;
  // A null source is refused when bytes are wanted (uart_BinSend with 4 gives 0) but accepted for
  // a count of zero (gives 1); kor_ReadMemory behaves alike. The uart_SetTerminator row adds two
  // calls, so its 2 needs both to return 1. In the kor_ rows an address of 4096 + n means remote
  // module n: kor_ReadAIHex with 4096 + 2 expects the same as tesk_ReadAIHex with 2.
  const std::vector<Case> cases = {
      {"kor_GetErrorMessage", [] { return kor_GetErrorMessage(KOR_ERR_UNKNOWN, nullptr), 0; }, 0},
      {"kor_GetBackplaneID", [] { return kor_GetBackplaneID(nullptr), 0; }, 0},
      {"kor_GetModuleName", [] { return kor_GetModuleName(0, nullptr); }, 0},
      {"uart_SetTerminator",
       [r] { return uart_SetTerminator(r, nullptr) + uart_SetTerminator(r, "\r"); }, 2},
      {"uart_Write", [r] { return uart_Write(r, nullptr); }, 0},
      {"uart_Send", [r] { return uart_Send(r, nullptr); }, 0},
      {"uart_Read", [r] { return uart_Read(r, nullptr); }, 0, KOR_ERR_UART_RESPONSE},
      {"uart_Recv", [r] { return uart_Recv(r, nullptr); }, 0, KOR_ERR_UART_RESPONSE},
      {"uart_SendCmd reply", [r] { return uart_SendCmd(r, "$01M", nullptr); }, 0,
       KOR_ERR_UART_RESPONSE},
      {"uart_BinSend", [r] { return uart_BinSend(r, nullptr, 4); }, 0},
      {"uart_BinSend empty", [r] { return uart_BinSend(r, nullptr, 0); }, 1},
      {"uart_BinRecv", [r] { return uart_BinRecv(r, nullptr, 4); }, 0, KOR_ERR_UART_RESPONSE},
      {"korsx_SendCmd", [s] { return korsx_SendCmd(s, 3, nullptr, nullptr); }, 0},
      {"korsx_ReadDIO", [s] { return korsx_ReadDIO(s, 3, 16, 16, nullptr, nullptr); }, 1},
      {"korsx_ReadDI", [s] { return korsx_ReadDI(s, 3, 16, nullptr); }, 1},
      {"korsx_ReadDO", [s] { return korsx_ReadDO(s, 3, 16, nullptr); }, 1},
      {"korsx_ReadAI", [s] { return korsx_ReadAI(s, 5, 0, 8, nullptr); }, 1},
      {"korsx_ReadAIAll", [s] { return korsx_ReadAIAll(s, 5, nullptr); }, 1},
      // The analog modules answer in engineering units, which hold no raw readings (nor a
      // hexadecimal count): "+01.250" is no hexadecimal field.
      {"korsx_ReadAIHex", [s] { return korsx_ReadAIHex(s, 5, 0, 8, nullptr); }, 0,
       KOR_ERR_UART_RESPONSE},
      {"korsx_ReadCNT", [s] { return korsx_ReadCNT(s, 5, 0, nullptr); }, 0, KOR_ERR_UART_RESPONSE},
      {"tesk_ReadAIHex", [r] { return tesk_ReadAIHex(r, 2, 0, 8, nullptr); }, 0,
       KOR_ERR_UART_RESPONSE},
      {"kor_ReadAIHex", [r] { return kor_ReadAIHex(r, 4096 + 2, 0, 8, nullptr); }, 0,
       KOR_ERR_UART_RESPONSE},
      {"korsx_ReadAIAllHex", [s] { return korsx_ReadAIAllHex(s, 5, nullptr); }, 0,
       KOR_ERR_UART_RESPONSE},
      {"tesk_ReadDIO", [r] { return tesk_ReadDIO(r, 1, 8, 8, nullptr, nullptr); }, 1},
      {"tesk_ReadDIOLatch", [r] { return tesk_ReadDIOLatch(r, 1, 8, 8, 0, nullptr, nullptr); }, 1},
      {"tesk_ReadDILatch", [r] { return tesk_ReadDILatch(r, 1, 8, 0, nullptr); }, 1},
      {"tesk_ReadDICNT", [r] { return tesk_ReadDICNT(r, 1, 0, 8, nullptr); }, 1},
      {"tesk_ReadAI", [r] { return tesk_ReadAI(r, 2, 0, 8, nullptr); }, 1},
      {"tesk_ReadAIAll", [r] { return tesk_ReadAIAll(r, 2, nullptr); }, 1},
      {"tesk_ReadAO", [r] { return tesk_ReadAO(r, 3, 0, 4, nullptr); }, 1},
      {"tesk_ReadCNT", [r] { return tesk_ReadCNT(r, 4, 0, nullptr); }, 1},
      {"tesk_ReadCNTOverflow", [r] { return tesk_ReadCNTOverflow(r, 4, 0, nullptr); }, 1},
      {"kor_ReadDO parallel", [r] { return kor_ReadDO(r, 0, 8, nullptr); }, 0},
      {"kor_ReadDI parallel", [r] { return kor_ReadDI(r, 0, 8, nullptr); }, 1},
      {"kor_ReadDIO parallel", [r] { return kor_ReadDIO(r, 0, 8, 8, nullptr, nullptr); }, 0},
      {"kor_ReadDIO remote", [r] { return kor_ReadDIO(r, 4096 + 1, 8, 8, nullptr, nullptr); }, 1},
      {"kor_ReadAIAll sx", [s] { return kor_ReadAIAll(s, 5, nullptr); }, 1},
      {"kor_ReadCNT remote", [r] { return kor_ReadCNT(r, 4096 + 4, 0, nullptr); }, 1},
      {"kor_ReadMemory", [] { return kor_ReadMemory(0, nullptr, 16, 0); }, 0, KOR_ERR_SRAM_ADDRESS},
      {"kor_WriteMemory", [] { return kor_WriteMemory(0, nullptr, 16, 1); }, 0,
       KOR_ERR_EEPROM_ADDRESS},
      {"korsx_ReadDIOLatch", [s] { return korsx_ReadDIOLatch(s, 3, 16, 16, 0, nullptr, nullptr); },
       1},
      {"korsx_ReadDILatch", [s] { return korsx_ReadDILatch(s, 3, 16, 0, nullptr); }, 1},
      {"korsx_ReadDICNT", [s] { return korsx_ReadDICNT(s, 3, 0, 16, nullptr); }, 1},
      {"korsx_ReadAO", [s] { return korsx_ReadAO(s, 5, 0, 8, nullptr); }, 0},
      {"korsx_ReadCNTOverflow", [s] { return korsx_ReadCNTOverflow(s, 5, 0, nullptr); }, 0},
      {"tesk_ReadDI", [r] { return tesk_ReadDI(r, 1, 8, nullptr); }, 1},
      {"tesk_ReadDO", [r] { return tesk_ReadDO(r, 1, 8, nullptr); }, 1},
      {"tesk_ReadAIAllHex", [r] { return tesk_ReadAIAllHex(r, 2, nullptr); }, 0,
       KOR_ERR_UART_RESPONSE},
      {"kor_ReadDILatch", [r] { return kor_ReadDILatch(r, 4096 + 1, 8, 0, nullptr); }, 1},
      {"kor_ReadDIOLatch", [r] { return kor_ReadDIOLatch(r, 4096 + 1, 8, 8, 0, nullptr, nullptr); },
       1},
      {"kor_ReadDICNT", [r] { return kor_ReadDICNT(r, 4096 + 1, 0, 8, nullptr); }, 1},
      {"kor_ReadAI", [r] { return kor_ReadAI(r, 4096 + 2, 0, 8, nullptr); }, 1},
      {"kor_ReadAIAllHex", [r] { return kor_ReadAIAllHex(r, 4096 + 2, nullptr); }, 0,
       KOR_ERR_UART_RESPONSE},
      {"kor_ReadAO", [r] { return kor_ReadAO(r, 4096 + 3, 0, 4, nullptr); }, 1},
      {"kor_ReadCNTOverflow", [r] { return kor_ReadCNTOverflow(r, 4096 + 4, 0, nullptr); }, 1},
      {"uart_BinSendCmd", [r] { return uart_BinSendCmd(r, nullptr, 4, nullptr, 4); }, 0,
       KOR_ERR_UART_RESPONSE},
      {"kor_ReadMemory empty", [] { return kor_ReadMemory(0, nullptr, 0, 0); }, 1},
      {"kor_GetSerialNumber", [] { return kor_GetSerialNumber(nullptr), 0; }, 0},
      {"kor_GetSDKVersion", [] { return kor_GetSDKVersion(nullptr), 0; }, 0},
      {"kor_GetCPUVersion", [] { return kor_GetCPUVersion(nullptr), 0; }, 0},
      {"kor_GetOSVersion", [] { return kor_GetOSVersion(nullptr), 0; }, 0},
      {"kor_GetMacAddress", [] { return kor_GetMacAddress(1, nullptr), 0; }, 0},
      {"kor_WideToAnsiString wide",
       [] {
         // A real output buffer, so the null source is the one thing wrong with this call.
         char narrow[8];
         return kor_WideToAnsiString(nullptr, narrow);
       },
       0},
      {"kor_WideToAnsiString narrow", [] { return kor_WideToAnsiString(u"x", nullptr); }, 0},
      {"kor_AnsiToWideString narrow",
       [] {
         // As above: the output is valid and the source alone is null.
         KOR_WCHAR wide[8];
         return kor_AnsiToWideString(nullptr, wide);
       },
       0},
      {"kor_AnsiToWideString wide", [] { return kor_AnsiToWideString("x", nullptr); }, 0},
      {"kor_RegisterSlotInterrupt", [] { return kor_RegisterSlotInterrupt(4, nullptr); }, 0},
  };
  Run(cases);
}

// Slots whose low 8 bits name no slot: refused with the documented result, no slot window read
// or written, no register written.
TEST_F(HostileInputs, OutOfRangeSlotsTouchNoPort) {
  const KOR_HANDLE s = sx_;
  // Numbers whose low 8 bits name no slot.
  for (const int32_t slot : {8, 255, 0x1FF, -1, 0x7FF}) {
    // Cut to 8 bits, 0x1FF, 0x7FF and -1 all become 255, and 8 is the first number after slot 7. A
    // value such as 0x100 would become slot 0 and does not belong in this list, nor does one of
    // the form 4096 + n, which the kor_ calls take as a remote module.
    SCOPED_TRACE(slot);
    // Marker values for the outputs: a refused read must leave them as they are. -7.0f is exact in
    // binary, so comparing it with EXPECT_EQ is sound.
    uint32_t value = 0xDEADBEEF;
    float reading = -7.0f;
    // "Invalid slot" has 12 characters, so with its zero byte it fills these 13 bytes exactly; one
    // more byte would hit the guard.
    GuardedBuffer name(13);
    // Starts the port log that TouchedNothing examines after the table has run.
    StartLog();
    // Rows that need an output capture by reference, which holds because Run finishes before the
    // locals go out of scope. Two ways of refusing show here: the slot and interrupt functions
    // return 0 and leave KOR_ERR_SUCCESS, while the kor_ calls that also take a port report
    // KOR_ERR_IO_SLOT_RANGE.
    Run({
        {"_kor_WriteDO", [=] { return _kor_WriteDO(slot, 8, 0xFF); }, 0},
        {"_kor_ReadDO", [=] { return _kor_ReadDO(slot, 8); }, 0},
        {"_kor_WriteDOBit", [=] { return _kor_WriteDOBit(slot, 8, 0, 1); }, 0},
        {"_kor_ReadDI", [=] { return _kor_ReadDI(slot, 8); }, 0},
        {"kor_GetModuleType", [=] { return kor_GetModuleType(slot); }, 0},
        {"kor_ModuleExists", [=] { return kor_ModuleExists(0, slot); }, 0},
        {"kor_SetTriggerType", [=] { return kor_SetTriggerType(slot, 1), 0; }, 0, KOR_ERR_SUCCESS},
        {"kor_SetSlotInterruptPriority", [=] { return kor_SetSlotInterruptPriority(slot, 3); }, 0,
         KOR_ERR_SUCCESS},
        {"kor_GetSlotInterruptEvent", [=] { return kor_GetSlotInterruptEvent(slot); }, 0},
        {"kor_SetSlotInterruptEvent", [=] { return kor_SetSlotInterruptEvent(slot, 5), 0; }, 0},
        {"kor_InterruptInitialize", [=] { return kor_InterruptInitialize(slot); }, 0,
         KOR_ERR_SUCCESS},
        {"kor_InterruptDone", [=] { return kor_InterruptDone(slot), 0; }, 0, KOR_ERR_SUCCESS},
        {"kor_EnableSlotInterrupt", [=] { return kor_EnableSlotInterrupt(slot, 1), 0; }, 0,
         KOR_ERR_SUCCESS},
        {"kor_RegisterSlotInterrupt",
         [=] { return kor_RegisterSlotInterrupt(slot, [] { return int32_t{1}; }); }, 0,
         KOR_ERR_SUCCESS},
        {"kor_UnregisterSlotInterrupt", [=] { return kor_UnregisterSlotInterrupt(slot); }, 0,
         KOR_ERR_SUCCESS},
        {"kor_WriteDO", [=] { return kor_WriteDO(s, slot, 8, 1); }, 0, KOR_ERR_IO_SLOT_RANGE},
        {"kor_WriteDOBit", [=] { return kor_WriteDOBit(s, slot, 8, 0, 1); }, 0,
         KOR_ERR_IO_SLOT_RANGE},
        {"kor_ReadDI", [&] { return kor_ReadDI(s, slot, 8, &value); }, 0, KOR_ERR_IO_SLOT_RANGE},
        {"kor_ReadDIO", [&] { return kor_ReadDIO(s, slot, 8, 8, &value, &value); }, 0,
         KOR_ERR_IO_SLOT_RANGE},
        {"kor_ReadDICNT", [&] { return kor_ReadDICNT(s, slot, 0, 8, &value); }, 0,
         KOR_ERR_IO_SLOT_RANGE},
        {"kor_ReadAI", [&] { return kor_ReadAI(s, slot, 0, 8, &reading); }, 0,
         KOR_ERR_IO_SLOT_RANGE},
        {"kor_WriteAO", [=] { return kor_WriteAO(s, slot, 0, 4, 1.0f); }, 0, KOR_ERR_IO_SLOT_RANGE},
        {"kor_ReadCNT", [&] { return kor_ReadCNT(s, slot, 0, &value); }, 0, KOR_ERR_IO_SLOT_RANGE},
    });
    // The log is taken before kor_GetModuleName is called below, so this check does not cover that
    // function.
    EXPECT_TRUE(TouchedNothing(Accesses()));
    EXPECT_EQ(value, 0xDEADBEEF);
    EXPECT_EQ(reading, -7.0f);

    kor_ClearLastError();
    // A result of 0 does not mean an untouched buffer here: the function still writes a text for a
    // slot it refuses.
    EXPECT_EQ(kor_GetModuleName(slot, name.text()), 0);
    EXPECT_STREQ(name.text(), "Invalid slot");
    EXPECT_TRUE(name.GuardsIntact());
  }
}

// Channels and counts far out of range: the command is refused before anything is sent, so
// the outputs keep their values and the result is 0.
TEST_F(HostileInputs, OutOfRangeChannelsAreRefusedBeforeTheExchange) {
  const KOR_HANDLE r = remote_;
  const KOR_HANDLE s = sx_;
  // -1 and 32 lie just outside 0 to 31. 32 and 64 would turn into channel 0 if a shift count were
  // taken modulo 32, and the two extremes would overflow in a sum or difference with the channel
  // count.
  for (const int32_t channel : {-1, 32, 64, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(channel);
    uint32_t value = 0xDEADBEEF;
    float reading = -7.0f;
    int32_t overflow = -7;
    // The tesk_ rows require KOR_ERR_IO_CHANNEL_RANGE, whereas the korsx_ and _kor_ rows check the
    // result alone. The last row needs a negative count, so it takes the channel if that is
    // negative and -1 otherwise: INT32_MIN stays as it is, 32 becomes -1.
    Run({
        {"korsx_WriteDOBit", [=] { return korsx_WriteDOBit(s, 3, channel, 16, 1); }, 0},
        {"korsx_ReadDICNT", [&] { return korsx_ReadDICNT(s, 3, channel, 16, &value); }, 0},
        {"korsx_ClearDICNT", [=] { return korsx_ClearDICNT(s, 3, channel, 16); }, 0},
        {"korsx_ReadAI", [&] { return korsx_ReadAI(s, 5, channel, 8, &reading); }, 0},
        {"korsx_ReadAIHex", [&] { return korsx_ReadAIHex(s, 5, channel, 8, &value); }, 0},
        {"tesk_WriteDOBit", [=] { return tesk_WriteDOBit(r, 1, channel, 8, 1); }, 0,
         KOR_ERR_IO_CHANNEL_RANGE},
        {"tesk_ReadDICNT", [&] { return tesk_ReadDICNT(r, 1, channel, 8, &value); }, 0,
         KOR_ERR_IO_CHANNEL_RANGE},
        {"tesk_ReadAI", [&] { return tesk_ReadAI(r, 2, channel, 8, &reading); }, 0,
         KOR_ERR_IO_CHANNEL_RANGE},
        {"tesk_WriteAO", [=] { return tesk_WriteAO(r, 3, channel, 4, 1.0f); }, 0,
         KOR_ERR_IO_CHANNEL_RANGE},
        {"tesk_ReadAO", [&] { return tesk_ReadAO(r, 3, channel, 4, &reading); }, 0,
         KOR_ERR_IO_CHANNEL_RANGE},
        {"tesk_ReadCNT", [&] { return tesk_ReadCNT(r, 4, channel, &value); }, 0,
         KOR_ERR_IO_CHANNEL_RANGE},
        {"tesk_ReadCNTOverflow", [&] { return tesk_ReadCNTOverflow(r, 4, channel, &overflow); }, 0,
         KOR_ERR_IO_CHANNEL_RANGE},
        {"_kor_WriteDOBit", [=] { return _kor_WriteDOBit(1, 16, channel, 1); }, 0},
        {"_kor_ReadDI negative count", [=] { return _kor_ReadDI(0, channel < 0 ? channel : -1); },
         0},
    });
    // The markers are checked once for the whole table, so a changed one tells that some row
    // stored a value, not which.
    EXPECT_EQ(value, 0xDEADBEEF);
    EXPECT_EQ(reading, -7.0f);
    EXPECT_EQ(overflow, -7);
  }
}

// Never-opened, closed and invalid handles, and a descriptor the process opened for something
// else: the serial functions fail with their documented codes and leave that descriptor alone.
TEST_F(HostileInputs, HandlesTheLibraryDoesNotOwnAreRefused) {
  // A descriptor that is open and valid for the system but is no port. If the library took handle
  // numbers for descriptors, uart_Write would put its "x" into the pipe and uart_Close would close
  // it.
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  // Keeps the number after the port is gone, to use it as a stale handle below. The pipe already
  // exists at this point, so it cannot have been given a descriptor that the close sets free.
  const KOR_HANDLE closed = remote_;
  ASSERT_EQ(uart_Close(closed), 1);
  // Stops TearDown from closing the stale handle again.
  remote_ = KOR_INVALID_HANDLE;

  // In order: a number that was never opened, the stale handle, the invalid handle, 0 (standard
  // input if taken for a descriptor), the pipe's write end, and the largest 64-bit value, which
  // would become -1 if cut to 32 bits.
  for (const KOR_HANDLE h : {KOR_HANDLE{4242}, closed, KOR_INVALID_HANDLE, KOR_HANDLE{0},
                             KOR_HANDLE{pipeEnds[1]}, KOR_HANDLE{INT64_MAX}}) {
    SCOPED_TRACE(static_cast<int64_t>(h));
    GuardedBuffer reply(1024);
    uint8_t block[4] = {1, 2, 3, 4};
    uint32_t value = 0xDEADBEEF;
    // The code depends on the function: the text calls report KOR_ERR_UART_OPEN, uart_BinRecv a
    // read time-out and tesk_ReadDI a bad response. Rows without a code check the result alone.
    Run({
        {"uart_Close", [=] { return uart_Close(h); }, 0},
        {"uart_SetTimeOut", [=] { return uart_SetTimeOut(h, kQuickReceiveMs, 0); }, 0},
        {"uart_SetTerminator", [=] { return uart_SetTerminator(h, "\n"); }, 0},
        {"uart_EnableCheckSum", [=] { return uart_EnableCheckSum(h, 1); }, 0},
        {"uart_Write", [=] { return uart_Write(h, "x"); }, 0},
        {"uart_Send", [=] { return uart_Send(h, "x"); }, 0, KOR_ERR_UART_OPEN},
        {"uart_Read", [&] { return uart_Read(h, reply.text()); }, 0, KOR_ERR_UART_OPEN},
        {"uart_Recv", [&] { return uart_Recv(h, reply.text()); }, 0, KOR_ERR_UART_OPEN},
        {"uart_SendCmd", [&] { return uart_SendCmd(h, "$01M", reply.text()); }, 0,
         KOR_ERR_UART_OPEN},
        {"uart_BinSend", [&] { return uart_BinSend(h, block, 4); }, 0},
        {"uart_BinRecv", [&] { return uart_BinRecv(h, block, 4); }, 0, KOR_ERR_UART_READ_TIMEOUT},
        {"korsx_ReadDI", [&] { return korsx_ReadDI(h, 3, 16, &value); }, 0},
        {"tesk_ReadDI", [&] { return tesk_ReadDI(h, 1, 8, &value); }, 0, KOR_ERR_UART_RESPONSE},
        {"kor_ModuleExists", [=] { return kor_ModuleExists(h, 4096 + 1); }, 0},
    });
    // The buffer starts out filled with 0xA5, so a zero here proves that the failed receives
    // stored an empty text instead of leaving the caller's bytes.
    EXPECT_EQ(reply.text()[0], '\0');
    EXPECT_TRUE(reply.GuardsIntact());
    EXPECT_EQ(value, 0xDEADBEEF);
  }
  // Nothing reached the pipe and it is still open.
  EXPECT_EQ(write(pipeEnds[1], "z", 1), 1);
  char got[8];
  // Room for 8 bytes but exactly 1 expected: any byte that a call above had put into the pipe
  // would be read together with the "z" and raise the count.
  EXPECT_EQ(read(pipeEnds[0], got, sizeof got), 1);
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

// Output texts and arrays of exactly their documented room: filled, never overrun.
TEST_F(HostileInputs, OutputsStayWithinTheirDocumentedRoom) {
  // Separate from Case because the loop below makes a buffer of exactly this room for each call.
  // The room includes the zero byte.
  struct TextCase {
    std::string name;
    size_t room;
    std::function<void(char*)> call;
  };
  std::vector<TextCase> cases = {
      {"kor_GetBackplaneID", 10, [](char* t) { kor_GetBackplaneID(t); }},
      {"kor_GetSerialNumber", 17, [](char* t) { kor_GetSerialNumber(t); }},
      {"kor_GetSDKVersion", 8, [](char* t) { kor_GetSDKVersion(t); }},
      {"kor_GetCPUVersion", 9, [](char* t) { kor_GetCPUVersion(t); }},
      {"kor_GetOSVersion", 2048, [](char* t) { kor_GetOSVersion(t); }},
  };
  for (const uint32_t code : {KOR_ERR_UNKNOWN, KOR_ERR_SLOT_REGISTERED, KOR_ERR_MODULE_NOT_EXISTS,
                              KOR_ERR_INTR_CREATE_EVENT, KOR_ERR_UART_EXCEED_RANGE,
                              KOR_ERR_IO_INPUT_CHANNEL_RANGE, KOR_ERR_IO_INTERRUPT_MODE}) {
    // The code is captured by value: the lambda runs in a later loop, when this loop's variable no
    // longer exists. The same holds for the slot and the index below.
    cases.push_back({"kor_GetErrorMessage " + std::to_string(code), 44,
                     [code](char* t) { kor_GetErrorMessage(code, t); }});
  }
  for (int32_t slot = 0; slot < 8; ++slot) {
    cases.push_back({"kor_GetModuleName " + std::to_string(slot), 13,
                     [slot](char* t) { kor_GetModuleName(slot, t); }});
  }
  // Indexes below, around and far above the usual adapters; whatever the function does with them,
  // it must stay within 18 bytes.
  for (const int32_t index : {INT32_MIN, -1, 0, 1, 2, 3, INT32_MAX}) {
    cases.push_back({"kor_GetMacAddress " + std::to_string(index), 18,
                     [index](char* t) { kor_GetMacAddress(index, t); }});
  }
  // A three-digit version, set before the loop that calls the getters.
  brixsim_SetBackplaneVersion(255);
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new buffer for each case, so no case sees bytes of another. For a room of 44 it holds 32 +
    // 44 + 32 = 108 bytes; a write up to 32 bytes past the room changes a guard, and one beyond
    // that leaves the heap block, where the address sanitizer can report it.
    GuardedBuffer text(c.room);
    c.call(text.text());
    EXPECT_TRUE(text.GuardsIntact());
  }

  // Unknown message codes leave the text as it was.
  for (const uint32_t code : {0u, 0x14007u, 0xFFFFFFFFu}) {
    GuardedBuffer text(44);
    kor_GetErrorMessage(code, text.text());
    // Compares each byte of the room with the fill value, so even a lone zero byte written for an
    // unknown code fails here.
    EXPECT_TRUE(text.Untouched()) << code;
  }

  // All-channel reads write at most 32 elements, and nothing for a reply whose fields do not
  // match the read (here a raw read of a module that answers in engineering units).
  GuardedBuffer sxValues(32 * sizeof(float));
  EXPECT_EQ(korsx_ReadAIAll(sx_, 5, sxValues.as<float>()), 1);
  GuardedBuffer remoteRaw(32 * sizeof(uint32_t));
  // Result 0 must go with an untouched array: fields that cannot be read as raw values may not
  // leave part of the reply behind.
  EXPECT_EQ(tesk_ReadAIAllHex(remote_, 2, remoteRaw.as<uint32_t>()), 0);
  EXPECT_TRUE(remoteRaw.Untouched());
  EXPECT_TRUE(sxValues.GuardsIntact());
  EXPECT_TRUE(remoteRaw.GuardsIntact());
}

// Memory blocks past the end, wrapping sums and huge lengths are refused before a byte moves.
TEST_F(HostileInputs, MemoryRangesAreCheckedWithoutWrapping) {
  // The sizes come from the library, so the edge rows below follow the memory and need no change
  // if it differs.
  const uint32_t sram = kor_GetMemorySize(0);
  const uint32_t eeprom = kor_GetMemorySize(1);
  struct Range {
    uint32_t address;
    uint32_t length;
    uint32_t type;
    int32_t result;
    uint32_t error;
  };
  // The first row ends exactly at the size and is the longest allowed from there; 17 bytes go one
  // too far. The wrapping rows have small 32-bit sums that a plain "address + length" test would
  // accept: 0xFFFFFFF0 + 0x20 gives 0x10, 16 + 0xFFFFFFFF gives 15, and 0xFFFFFFFF + 1 gives 0.
  // Types other than 0 and 1 are refused with a code of their own.
  const Range ranges[] = {
      {sram - 16, 16, 0, 1, KOR_ERR_SUCCESS},
      {sram - 16, 17, 0, 0, KOR_ERR_SRAM_ADDRESS},
      {sram, 1, 0, 0, KOR_ERR_SRAM_ADDRESS},
      {0xFFFFFFF0u, 0x20, 0, 0, KOR_ERR_SRAM_ADDRESS},
      {16, 0xFFFFFFFFu, 0, 0, KOR_ERR_SRAM_ADDRESS},
      {eeprom - 16, 16, 1, 1, KOR_ERR_SUCCESS},
      {eeprom - 1, 2, 1, 0, KOR_ERR_EEPROM_ADDRESS},
      {0xFFFFFFFFu, 1, 1, 0, KOR_ERR_EEPROM_ADDRESS},
      {0, 0x80000000u, 1, 0, KOR_ERR_EEPROM_ADDRESS},
      {0, 16, 2, 0, KOR_ERR_MEMORY_TYPE},
      {0, 16, 0xFFFFFFFFu, 0, KOR_ERR_MEMORY_TYPE},
  };
  for (const Range& r : ranges) {
    SCOPED_TRACE(testing::Message() << r.address << "+" << r.length << " type " << r.type);
    // A refused length can be near 4 GiB, so those rows get just 16 bytes; since the call must not
    // touch them, the size does not matter.
    GuardedBuffer block(r.result == 1 ? r.length : 16);
    kor_ClearLastError();
    EXPECT_EQ(kor_ReadMemory(r.address, block.data(), r.length, r.type), r.result);
    EXPECT_EQ(kor_GetLastError(), r.error);
    EXPECT_TRUE(block.GuardsIntact());
    // A refused read may not clear or partly fill the block either.
    if (r.result == 0) {
      EXPECT_TRUE(block.Untouched());
    }
    kor_ClearLastError();
    // Writes the block that was just read, so an accepted row puts the same bytes back and leaves
    // the memory's content as it was.
    EXPECT_EQ(kor_WriteMemory(r.address, block.data(), r.length, r.type), r.result);
    EXPECT_EQ(kor_GetLastError(), r.error);
  }
}

// Strings without their zero byte where a limit bounds them, and strings far over every limit:
// nothing is read past the limit, nothing written past the room.
TEST_F(HostileInputs, UnterminatedAndOverLongStrings) {
  // Exactly as many bytes as the function may read, none of them zero.
  auto unterminated = [](size_t size, char fill) { return std::vector<char>(size, fill); };
  std::vector<char> config = unterminated(64, 'C');
  kor_ClearLastError();
  EXPECT_EQ(uart_Open(config.data()), KOR_INVALID_HANDLE);
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_UART_OPEN);
  EXPECT_EQ(uart_OpenEx(config.data()), KOR_INVALID_HANDLE);

  std::vector<char> terminator = unterminated(255, '\n');
  // A terminator that fills the whole limit without a zero byte is still accepted, unlike the
  // configuration above and the command below.
  EXPECT_EQ(uart_SetTerminator(remote_, terminator.data()), 1);
  std::vector<char> command = unterminated(2048, 'x');
  EXPECT_EQ(uart_Send(remote_, command.data()), 0);
  // Puts the short terminator back before the rest of the test uses the port.
  uart_SetTerminator(remote_, "\r");

  const std::string longNarrow(5000, 'a');
  // The limit counts characters, not bytes, so the room is 2048 times the size of a wide
  // character.
  GuardedBuffer wide(2048 * sizeof(KOR_WCHAR));
  const int32_t written = kor_AnsiToWideString(longNarrow.c_str(), wide.as<KOR_WCHAR>());
  // Just the upper bound is fixed: 5000 characters may be cut or refused, but no more than 2048
  // may be reported. The guards show whether more were stored.
  EXPECT_LE(written, 2048);
  EXPECT_TRUE(wide.GuardsIntact());

  const std::u16string longWide(5000, u'b');
  GuardedBuffer narrow(2048);
  EXPECT_LE(kor_WideToAnsiString(longWide.c_str(), narrow.text()), 2048);
  EXPECT_TRUE(narrow.GuardsIntact());

  // The port name is valid, so the fault lies in the speed alone: 1000 digits fit no integer type
  // and may not end up as some usable number.
  const std::string longConfig = "COM8," + std::string(1000, '9') + ",N,8,1";
  EXPECT_EQ(uart_OpenEx(longConfig.c_str()), KOR_INVALID_HANDLE);
  const std::string longCommand(100000, 'y');
  // A result of 0 tells that an over-long command is not reported as sent.
  EXPECT_EQ(uart_Send(remote_, longCommand.c_str()), 0);
  GuardedBuffer reply(1024);
  EXPECT_EQ(uart_SendCmd(remote_, longCommand.c_str(), reply.text()), 0);
  EXPECT_TRUE(reply.GuardsIntact());
}

// Huge counts of the raw block functions and the delays' extremes.
TEST_F(HostileInputs, HugeCountsAndExtremeValues) {
  uint8_t block[4] = {};
  // The block has 4 bytes, so both counts must be refused before the data is read, or the read
  // leaves the array. 2049 is one more than the 2048 bytes used as the limit for a command above.
  EXPECT_EQ(uart_BinSend(remote_, block, 0xFFFFFFFFu), 0);
  EXPECT_EQ(uart_BinSend(remote_, block, 2049), 0);
  EXPECT_EQ(_kor_WriteDO(0, INT32_MIN, 1), 0);
  EXPECT_EQ(_kor_WriteDO(0, INT32_MAX, 1), 0);
  EXPECT_EQ(_kor_ReadDI(0, INT32_MIN), 0u);
  EXPECT_EQ(kor_SetSlotInterruptPriority(4, INT32_MIN), 0);
  EXPECT_EQ(kor_SetSlotInterruptPriority(4, 8), 0);
  kor_ClearLastError();
  EXPECT_EQ(kor_EnableWatchDog(INT32_MIN, 5), 0);
  EXPECT_EQ(kor_EnableWatchDog(0, 0xFFFFFFFFu), 0);
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_WDT_INVALID_VALUE);
  EXPECT_EQ(kor_SetWatchDogTime(1, 0xFFFFFFFFu), 0);
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_WDT_INVALID_VALUE);
  EXPECT_EQ(kor_GetWatchDogTime(INT32_MAX), 1u);
  EXPECT_EQ(kor_GetWatchDogState(-1), 1);
  // This call and the next give no result to compare; what counts is that they return for numbers
  // that name no watchdog.
  kor_DisableWatchDog(INT32_MIN);
  kor_RefreshWatchDog(INT32_MAX);
  EXPECT_EQ(kor_GetBatteryLevel(INT32_MIN), 0);
  EXPECT_EQ(kor_CheckSDKVersion(0xFFFFFFFFu), 0);
  kor_ChangeSlot(INT32_MIN);
  kor_SetTriggerType(4, INT32_MAX);
  // Far outside what the module can put out: the tesk_ call must also name the reason, while for
  // the korsx_ call below the result is enough.
  EXPECT_EQ(tesk_WriteAO(remote_, 3, 0, 4, 1e10f), 0);
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_IO_VALUE_RANGE);
  EXPECT_EQ(korsx_WriteAO(sx_, 5, 0, 8, -1e30f), 0);
}

// The functions without pointers or slots, with the extremes of their arguments: results stay
// in their documented ranges and nothing is undefined.
TEST_F(HostileInputs, EveryOtherExportWithExtremeArguments) {
  // 0xFFFF and 0x10000 lie on either side of the 16-bit limit, where a value cut to a port number
  // starts again at 0.
  for (const int32_t value : {INT32_MIN, -1, 0, 0xFFFF, 0x10000, INT32_MAX}) {
    SCOPED_TRACE(value);
    // Whatever number is passed, the result must look like one byte read from a port, never like a
    // negative error value.
    EXPECT_GE(_kor_inp(value), 0);
    EXPECT_LE(_kor_inp(value), 255);
    EXPECT_GE(_kor_slot_inp(value, value), 0);
    EXPECT_LE(_kor_slot_inp(value, value), 255);
    // Only the low 8 bits count and they are not checked against the eight slots: 0x10000 gives 4
    // * 0x800 = 0x2000, the same as slot 0, and -1 gives (255 + 4) * 0x800 = 0x81800.
    EXPECT_EQ(_kor_get_slot_offset(value), ((value & 0xFF) + 4) * 0x800);
    EXPECT_EQ(_kor_slot_addr(value, 0x10), ((value & 0xFF) + 4) * 0x800 + 0x10);
    // Found by this sweep: the sum overflowed (undefined); it wraps like a 32-bit register.
    const uint32_t base = static_cast<uint32_t>(((value & 0xFF) + 4) * 0x800);
    // The expected sum is formed in unsigned arithmetic, where wrapping is defined. For INT32_MAX
    // it is 0x81800 + 0x7FFFFFFF = 0x800817FF, a negative number once it is turned back into
    // int32_t.
    EXPECT_EQ(_kor_slot_addr(value, value),
              static_cast<int32_t>(base + static_cast<uint32_t>(value)));
    kor_SetLastError(static_cast<uint32_t>(value));
    // The last error is stored as given, without a check against the known codes: -1 comes back as
    // 0xFFFFFFFF.
    EXPECT_EQ(kor_GetLastError(), static_cast<uint32_t>(value));
  }
  EXPECT_EQ(_kor_get_base_address(), 0);
  EXPECT_GE(kor_GetSlotCount(), 0);
  EXPECT_GE(kor_GetDIPSwitch(), 0);
  EXPECT_LE(kor_GetDIPSwitch(), 255);
  EXPECT_GE(kor_GetRotaryID(), 0);
  EXPECT_LE(kor_GetRotaryID(), 15);
  // These calls return nothing that is checked; the test needs them to come back and to leave the
  // ports usable for the calls further down.
  kor_EnableRetrigger(0xFF);
  kor_EOI();
  kor_ResetBackplane();
  kor_ResetSystemToDefault();
  _kor_us_delay(0);
  EXPECT_GE(_kor_delay(0xFFFF0000u), 0.0f);  // the low 16 bits: no wait at all
  kor_DoEvents();
  kor_EnableEEPROM(INT32_MIN);
  // Ends with a plain 1, so the extreme value is not the last setting made.
  kor_EnableEEPROM(1);
  uint8_t reply[4];
  // uart_BinSend refuses this same count, yet the result here is 1: the receive asks for 0 bytes
  // and so has nothing to wait for. The 4-byte array may not be read for the huge send.
  EXPECT_EQ(uart_BinSendCmd(remote_, reply, 0xFFFFFFFFu, reply, 0), 1);

  // Writes and clears on the SX line and remote modules with targets that name no module.
  const KOR_HANDLE r = remote_;
  const KOR_HANDLE s = sx_;
  // 256 is the first number that does not fit in a byte: cut to 8 bits it would become module 0,
  // and -1 would become 255, so a clear or write could reach a module nobody named.
  for (const int32_t target : {-1, 256, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(target);
    Run({
        {"korsx_WriteDO", [=] { return korsx_WriteDO(s, target, 16, 1); }, 0},
        {"korsx_ClearDIOLatch", [=] { return korsx_ClearDIOLatch(s, target); }, 0},
        {"korsx_ClearDILatch", [=] { return korsx_ClearDILatch(s, target); }, 0},
        {"korsx_ClearCNT", [=] { return korsx_ClearCNT(s, target, 0); }, 0},
        {"tesk_WriteDO", [=] { return tesk_WriteDO(r, target, 8, 1); }, 0},
        {"tesk_ClearDIOLatch", [=] { return tesk_ClearDIOLatch(r, target); }, 0},
        {"tesk_ClearDILatch", [=] { return tesk_ClearDILatch(r, target); }, 0},
        {"tesk_ClearDICNT", [=] { return tesk_ClearDICNT(r, target, 0, 8); }, 0},
        {"tesk_ClearCNT", [=] { return tesk_ClearCNT(r, target, 0); }, 0},
    });
  }
  // Unified addresses of remote modules that cannot exist.
  for (const int32_t address : {4096 + 256, INT32_MAX}) {
    // 4096 + 256 stands for remote module 256, the same target as in the loop above but reached
    // through the kor_ calls, which must refuse it as the tesk_ calls do.
    SCOPED_TRACE(address);
    Run({
        {"kor_ClearDILatch", [=] { return kor_ClearDILatch(r, address); }, 0},
        {"kor_ClearDIOLatch", [=] { return kor_ClearDIOLatch(r, address); }, 0},
        {"kor_ClearDICNT", [=] { return kor_ClearDICNT(r, address, 0, 8); }, 0},
        {"kor_ClearCNT", [=] { return kor_ClearCNT(r, address, 0); }, 0},
    });
  }
}

}  // namespace
