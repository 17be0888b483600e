// The unified I/O family: one function per operation for parallel-bus modules, SX modules in
// slots and remote modules behind a serial port, routed by module address and the slot's
// identification byte (read afresh at every call).
#include "BrixSDK_CE.h"
#include "hw/slot_address.h"
#include "modules/module_address.h"
#include "modules/presence.h"

namespace {

constexpr int32_t kSerialBusModuleId = 0xFF;
constexpr int32_t kIdentificationOffset = 0;

enum class Path { kRemote, kSerialBus, kParallel, kNoSlot, kUnreachable };

// A slot address whose low byte is above 7 has no window to read an identification byte from;
// it names no module and is refused before any port access. A slot the port bus cannot reach
// holds no module: its 0xFF would otherwise route the call to the SX line.
Path route(int32_t address) {
  if (moduleaddress_IsRemote(address)) return Path::kRemote;
  if (!slot_HasWindow(address)) return Path::kNoSlot;
  if (!presence_SlotsReachable()) return Path::kUnreachable;
  if (_kor_slot_inp(address, kIdentificationOffset) == kSerialBusModuleId) return Path::kSerialBus;
  return Path::kParallel;
}

// Returns the failure result itself, so a handler can set the code and leave in one statement.
int32_t failWith(uint32_t code) {
  kor_SetLastError(code);
  return 0;
}

// Runs the call on the path of the address. The parallel-bus path gets the slot number.
template <typename Remote, typename SerialBus, typename Parallel>
int32_t dispatch(int32_t address, Remote remote, SerialBus serialBus, Parallel parallel) {
  switch (route(address)) {
    case Path::kRemote:
      return remote(moduleaddress_Remote(address));
    case Path::kSerialBus:
      return serialBus(address);
    case Path::kParallel:
      return parallel(address);
    case Path::kNoSlot:
      break;
    case Path::kUnreachable:
      return 0;  // the error is stored
  }
  return failWith(KOR_ERR_IO_SLOT_RANGE);
}

// The parallel-bus outcome of every operation that has no parallel-bus form.
int32_t unknownModule(int32_t /*slot*/) {
  // Takes a slot only to fit dispatch's parallel handler. The caller's output pointers are not
  // touched on this path.
  return failWith(KOR_ERR_UNKNOWN_MODULE);
}

// Lets a caller pass null for a result it does not want. The value is computed before the call, so
// the port or shadow read behind it happens either way.
template <typename T>
void store(T* destination, T value) {
  if (destination != nullptr) *destination = value;
}

}  // namespace

int32_t kor_WriteDO(KOR_HANDLE port, int32_t address, int32_t outputCount, uint32_t value) {
  // On the parallel bus the count sets how many bytes go out: 0x1234 with 16 outputs writes 0x34,
  // then 0x12. A count such as 12 is refused with 0, and no error code is set here. The port
  // handle plays no part on that path.
  return dispatch(
      address, [&](int32_t a) { return tesk_WriteDO(port, a, outputCount, value); },
      [&](int32_t s) { return korsx_WriteDO(port, s, outputCount, value); },
      [&](int32_t s) { return _kor_WriteDO(s, outputCount, value); });
}

// The module families take the channel before the output count. On the parallel bus a count
// the writer refuses is reported as the failure it is.
int32_t kor_WriteDOBit(KOR_HANDLE port, int32_t address, int32_t outputCount, int32_t channel,
                       int32_t state) {
  // Channel and count are both int32_t, so the compiler cannot catch a swap; keep each call's
  // order as it stands. The parallel writer merges the bit into its shadow under the output lock,
  // which leaves the other outputs as last written.
  return dispatch(
      address, [&](int32_t a) { return tesk_WriteDOBit(port, a, channel, outputCount, state); },
      [&](int32_t s) { return korsx_WriteDOBit(port, s, channel, outputCount, state); },
      [&](int32_t s) { return _kor_WriteDOBit(s, outputCount, channel, state != 0 ? 1 : 0); });
}

// The parallel bus delivers its output shadow and still reports 0, with no code.
int32_t kor_ReadDO(KOR_HANDLE port, int32_t address, int32_t outputCount, uint32_t* outputs) {
  return dispatch(
      address, [&](int32_t a) { return tesk_ReadDO(port, a, outputCount, outputs); },
      [&](int32_t s) { return korsx_ReadDO(port, s, outputCount, outputs); },
      [&](int32_t s) {
        // The value is what was last written through this library, 0 before the first write, and
        // the parallel reader ignores the count.
        store(outputs, _kor_ReadDO(s, outputCount));
        return 0;
      });
}

int32_t kor_ReadDI(KOR_HANDLE port, int32_t address, int32_t inputCount, uint32_t* inputs) {
  return dispatch(
      address, [&](int32_t a) { return tesk_ReadDI(port, a, inputCount, inputs); },
      [&](int32_t s) { return korsx_ReadDI(port, s, inputCount, inputs); },
      [&](int32_t s) {
        // Parallel inputs are inverted and cut to the module's width: a raw byte of 0xFE with 8
        // inputs is stored as 0x01.
        store(inputs, _kor_ReadDI(s, inputCount));
        return 1;
      });
}

// The parallel bus delivers both values and still fails with KOR_ERR_UNKNOWN_MODULE.
int32_t kor_ReadDIO(KOR_HANDLE port, int32_t address, int32_t inputCount, int32_t outputCount,
                    uint32_t* inputs, uint32_t* outputs) {
  return dispatch(
      address,
      [&](int32_t a) { return tesk_ReadDIO(port, a, inputCount, outputCount, inputs, outputs); },
      [&](int32_t s) { return korsx_ReadDIO(port, s, inputCount, outputCount, inputs, outputs); },
      [&](int32_t s) {
        // The two reads share no lock, so a write from another thread can fall between them; the
        // pair is not a snapshot of one moment.
        store(outputs, _kor_ReadDO(s, outputCount));
        store(inputs, _kor_ReadDI(s, inputCount));
        // Set after both reads, so this is the code left for the caller even though the values
        // were stored.
        return failWith(KOR_ERR_UNKNOWN_MODULE);
      });
}

int32_t kor_ReadDILatch(KOR_HANDLE port, int32_t address, int32_t inputCount, int32_t latch,
                        uint32_t* inputLatch) {
  // The latch selector is handed on unchecked; its meaning belongs to the module functions.
  return dispatch(
      address, [&](int32_t a) { return tesk_ReadDILatch(port, a, inputCount, latch, inputLatch); },
      [&](int32_t s) { return korsx_ReadDILatch(port, s, inputCount, latch, inputLatch); },
      unknownModule);
}

int32_t kor_ClearDILatch(KOR_HANDLE port, int32_t address) {
  // Even a clear reads the slot's identification byte first, so a parallel-bus slot sees one port
  // read before the refusal.
  return dispatch(
      address, [&](int32_t a) { return tesk_ClearDILatch(port, a); },
      [&](int32_t s) { return korsx_ClearDILatch(port, s); }, unknownModule);
}

int32_t kor_ReadDIOLatch(KOR_HANDLE port, int32_t address, int32_t inputCount, int32_t outputCount,
                         int32_t latch, uint32_t* inputLatch, uint32_t* outputLatch) {
  return dispatch(
      address,
      [&](int32_t a) {
        // The argument order is the same for both families here, with the input side ahead of the
        // output side.
        return tesk_ReadDIOLatch(port, a, inputCount, outputCount, latch, inputLatch, outputLatch);
      },
      [&](int32_t s) {
        return korsx_ReadDIOLatch(port, s, inputCount, outputCount, latch, inputLatch, outputLatch);
      },
      unknownModule);
}

int32_t kor_ClearDIOLatch(KOR_HANDLE port, int32_t address) {
  return dispatch(
      address, [&](int32_t a) { return tesk_ClearDIOLatch(port, a); },
      [&](int32_t s) { return korsx_ClearDIOLatch(port, s); }, unknownModule);
}

int32_t kor_ReadDICNT(KOR_HANDLE port, int32_t address, int32_t channel, int32_t inputCount,
                      uint32_t* count) {
  // The channel comes before the input count, and neither is checked against the other at this
  // level.
  return dispatch(
      address, [&](int32_t a) { return tesk_ReadDICNT(port, a, channel, inputCount, count); },
      [&](int32_t s) { return korsx_ReadDICNT(port, s, channel, inputCount, count); },
      unknownModule);
}

int32_t kor_ClearDICNT(KOR_HANDLE port, int32_t address, int32_t channel, int32_t inputCount) {
  // Takes the same channel and count pair as the counter read, so both calls can name a counter
  // the same way.
  return dispatch(
      address, [&](int32_t a) { return tesk_ClearDICNT(port, a, channel, inputCount); },
      [&](int32_t s) { return korsx_ClearDICNT(port, s, channel, inputCount); }, unknownModule);
}

int32_t kor_WriteAO(KOR_HANDLE port, int32_t address, int32_t channel, int32_t channelCount,
                    float value) {
  // The value goes on as a float without scaling or range check; whatever limits apply are left to
  // the module function.
  return dispatch(
      address, [&](int32_t a) { return tesk_WriteAO(port, a, channel, channelCount, value); },
      [&](int32_t s) { return korsx_WriteAO(port, s, channel, channelCount, value); },
      unknownModule);
}

int32_t kor_ReadAO(KOR_HANDLE port, int32_t address, int32_t channel, int32_t channelCount,
                   float* value) {
  return dispatch(
      address, [&](int32_t a) { return tesk_ReadAO(port, a, channel, channelCount, value); },
      [&](int32_t s) { return korsx_ReadAO(port, s, channel, channelCount, value); },
      unknownModule);
}

int32_t kor_ReadAI(KOR_HANDLE port, int32_t address, int32_t channel, int32_t channelCount,
                   float* value) {
  // Differs from the hexadecimal variant below in the result type: float here, uint32_t there,
  // with the same routing and channel arguments.
  return dispatch(
      address, [&](int32_t a) { return tesk_ReadAI(port, a, channel, channelCount, value); },
      [&](int32_t s) { return korsx_ReadAI(port, s, channel, channelCount, value); },
      unknownModule);
}

int32_t kor_ReadAIHex(KOR_HANDLE port, int32_t address, int32_t channel, int32_t channelCount,
                      uint32_t* value) {
  return dispatch(
      address, [&](int32_t a) { return tesk_ReadAIHex(port, a, channel, channelCount, value); },
      [&](int32_t s) { return korsx_ReadAIHex(port, s, channel, channelCount, value); },
      unknownModule);
}

int32_t kor_ReadAIAll(KOR_HANDLE port, int32_t address, float* values) {
  // No channel count or buffer size is passed, so nothing here can bound what is stored; the
  // caller must supply room for all the module's channels.
  return dispatch(
      address, [&](int32_t a) { return tesk_ReadAIAll(port, a, values); },
      [&](int32_t s) { return korsx_ReadAIAll(port, s, values); }, unknownModule);
}

int32_t kor_ReadAIAllHex(KOR_HANDLE port, int32_t address, uint32_t* values) {
  // The same room rule holds here, counted in uint32_t elements.
  return dispatch(
      address, [&](int32_t a) { return tesk_ReadAIAllHex(port, a, values); },
      [&](int32_t s) { return korsx_ReadAIAllHex(port, s, values); }, unknownModule);
}

int32_t kor_ReadCNT(KOR_HANDLE port, int32_t address, int32_t channel, uint32_t* value) {
  // Unlike the digital-input counter calls, this one takes no channel count, only the channel.
  return dispatch(
      address, [&](int32_t a) { return tesk_ReadCNT(port, a, channel, value); },
      [&](int32_t s) { return korsx_ReadCNT(port, s, channel, value); }, unknownModule);
}

int32_t kor_ClearCNT(KOR_HANDLE port, int32_t address, int32_t channel) {
  return dispatch(
      address, [&](int32_t a) { return tesk_ClearCNT(port, a, channel); },
      [&](int32_t s) { return korsx_ClearCNT(port, s, channel); }, unknownModule);
}

int32_t kor_ReadCNTOverflow(KOR_HANDLE port, int32_t address, int32_t channel, int32_t* overflow) {
  // The overflow state comes back through the pointer; the return value is the module function's
  // own result, passed on unchanged.
  return dispatch(
      address, [&](int32_t a) { return tesk_ReadCNTOverflow(port, a, channel, overflow); },
      [&](int32_t s) { return korsx_ReadCNTOverflow(port, s, channel, overflow); }, unknownModule);
}
