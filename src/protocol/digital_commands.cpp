// Digital I/O of SX modules (korsx_) and remote modules (tesk_): each operation is written once
// over a Family and exported for both.
#include "BrixSDK_CE.h"
#include "protocol/exchange.h"
#include "protocol/reply_parse.h"

namespace {

// Shared by the whole-port write and the single-bit write. The remote family must answer '>'; the
// serial-bus family may answer with either character.
constexpr Operation kWrite = operation_WriteOrClear(Accept::kGreater);
// Either acknowledgement counts as success. Any other first character fails the read, but only the
// remote family then stores a response error.
constexpr Operation kReadDIO{Accept::kEither, Accept::kEither, RefusalCode::kNever};
constexpr Operation kReadLatch{Accept::kBang, Accept::kBang, RefusalCode::kOtherAck};
// Differs from kClearDICNT on the remote side: the latch clear is confirmed by '>', the counter
// clear by '!'. Swapping them would turn successful clears into failures.
constexpr Operation kClearLatch = operation_WriteOrClear(Accept::kGreater);
constexpr Operation kReadDICNT{Accept::kBang, Accept::kBang, RefusalCode::kOtherAck};
constexpr Operation kClearDICNT = operation_WriteOrClear(Accept::kBang);

// The outputWidths rule of the family sets the size of the value field. With 12 outputs the
// serial-bus family has no command, so formed carries an error code and nothing is sent, while the
// remote family rounds up to four digits.
int32_t writeDO(const Family& family, KOR_HANDLE port, int32_t target, int32_t outputCount,
                uint32_t value) {
  Command command;
  char reply[kReplyRoom];
  const uint32_t formed = command_WriteDO(family, target, outputCount, value, &command);
  return exchange_Send(family, port, target, kWrite, formed, command, reply) ? 1 : 0;
}

// Changes one channel, yet needs outputCount as well, because the builder checks and forms the
// command from both. The remote rules refuse modules of more than 32 outputs.
int32_t writeDOBit(const Family& family, KOR_HANDLE port, int32_t target, int32_t channel,
                   int32_t outputCount, int32_t state) {
  Command command;
  char reply[kReplyRoom];
  const uint32_t formed = command_WriteDOBit(family, target, channel, outputCount, state, &command);
  return exchange_Send(family, port, target, kWrite, formed, command, reply) ? 1 : 0;
}

// The reply carries outputs first, then inputs, two digits for each started group of eight
// channels. With 8 inputs and 8 outputs, ">1234" gives outputs 0x12 and inputs 0x34.
int32_t readDIO(const Family& family, KOR_HANDLE port, int32_t target, int32_t inputCount,
                int32_t outputCount, uint32_t* inputs, uint32_t* outputs) {
  Command command;
  char reply[kReplyRoom];
  // Only inputCount shapes the command; outputCount matters later, when the reply is split. A
  // wrong outputCount therefore still gets an answer but shifts the digits taken as inputs.
  const uint32_t formed = command_ReadDIO(family, target, inputCount, &command);
  if (!exchange_Send(family, port, target, kReadDIO, formed, command, reply)) return 0;
  const std::optional<DigitalValues> values = reply_ReadDIO(family, inputCount, outputCount, reply);
  if (!values) return exchange_Fail(KOR_ERR_UART_RESPONSE);
  // Both sides are parsed before either is stored, so a failed read changes neither variable.
  exchange_Store(inputs, values->inputs);
  exchange_Store(outputs, values->outputs);
  return 1;
}

// The channel counts decide where each side sits in the reply. When both sides have channels and
// total at most 8, each has one digit: "!0A05" gives outputs 0xA and inputs 5. Up to 16 in total,
// each has two digits, outputs first. Above that, one value holds outputs in its high 16 bits and
// inputs in its low 16.
int32_t readLatch(const Family& family, KOR_HANDLE port, int32_t target, int32_t inputCount,
                  int32_t outputCount, int32_t latch, uint32_t* inputLatch, uint32_t* outputLatch) {
  Command command;
  char reply[kReplyRoom];
  const uint32_t formed = command_ReadLatch(family, target, latch, &command);
  if (!exchange_Send(family, port, target, kReadLatch, formed, command, reply)) return 0;
  const std::optional<LatchValues> read = reply_ReadLatch(inputCount, outputCount, reply);
  if (!read) return exchange_Fail(KOR_ERR_UART_RESPONSE);
  // With both counts zero, or either negative, nothing is decoded: the call returns 1 once the
  // reply is accepted and leaves both variables alone.
  if (read->written) {
    exchange_Store(inputLatch, read->values.inputs);
    exchange_Store(outputLatch, read->values.outputs);
  }
  return 1;
}

// Takes no channel or side, so a caller cannot narrow the clear to part of the module.
int32_t clearLatch(const Family& family, KOR_HANDLE port, int32_t target) {
  Command command;
  char reply[kReplyRoom];
  const uint32_t formed = command_ClearLatch(family, target, &command);
  return exchange_Send(family, port, target, kClearLatch, formed, command, reply) ? 1 : 0;
}

// The count is the decimal number after the acknowledgement and two address characters: "!0200123"
// gives 123. inputCount only helps to form the command and plays no part in reading the reply.
int32_t readDICNT(const Family& family, KOR_HANDLE port, int32_t target, int32_t channel,
                  int32_t inputCount, uint32_t* count) {
  Command command;
  char reply[kReplyRoom];
  const uint32_t formed = command_ReadDICNT(family, target, channel, inputCount, &command);
  if (!exchange_Send(family, port, target, kReadDICNT, formed, command, reply)) return 0;
  const std::optional<uint32_t> value = reply_ReadDICNT(reply);
  if (!value) return exchange_Fail(KOR_ERR_UART_RESPONSE);
  exchange_Store(count, *value);
  return 1;
}

// Success means only that the acknowledgement was accepted; the rest of the reply is not examined.
int32_t clearDICNT(const Family& family, KOR_HANDLE port, int32_t target, int32_t channel,
                   int32_t inputCount) {
  Command command;
  char reply[kReplyRoom];
  const uint32_t formed = command_ClearDICNT(family, target, channel, inputCount, &command);
  return exchange_Send(family, port, target, kClearDICNT, formed, command, reply) ? 1 : 0;
}

}  // namespace

// For the serial-bus family the slot is selected before sending and the command's address field
// stays 00, so the target reaches the module only through that selection.
int32_t korsx_WriteDO(KOR_HANDLE port, int32_t slot, int32_t outputCount, uint32_t value) {
  return writeDO(kSerialBusFamily, port, slot, outputCount, value);
}
// The remote address goes into the command itself and must lie in 0 to 0xFF; otherwise
// KOR_ERR_IO_SLOT_RANGE is stored and nothing is sent.
int32_t tesk_WriteDO(KOR_HANDLE port, int32_t address, int32_t outputCount, uint32_t value) {
  return writeDO(kRemoteFamily, port, address, outputCount, value);
}

int32_t korsx_WriteDOBit(KOR_HANDLE port, int32_t slot, int32_t channel, int32_t outputCount,
                         int32_t state) {
  return writeDOBit(kSerialBusFamily, port, slot, channel, outputCount, state);
}
int32_t tesk_WriteDOBit(KOR_HANDLE port, int32_t address, int32_t channel, int32_t outputCount,
                        int32_t state) {
  return writeDOBit(kRemoteFamily, port, address, channel, outputCount, state);
}

int32_t korsx_ReadDIO(KOR_HANDLE port, int32_t slot, int32_t inputCount, int32_t outputCount,
                      uint32_t* inputs, uint32_t* outputs) {
  return readDIO(kSerialBusFamily, port, slot, inputCount, outputCount, inputs, outputs);
}
int32_t tesk_ReadDIO(KOR_HANDLE port, int32_t address, int32_t inputCount, int32_t outputCount,
                     uint32_t* inputs, uint32_t* outputs) {
  return readDIO(kRemoteFamily, port, address, inputCount, outputCount, inputs, outputs);
}

// The one-sided reads put the other side into a scratch variable.
int32_t korsx_ReadDI(KOR_HANDLE port, int32_t slot, int32_t inputCount, uint32_t* inputs) {
  uint32_t scratch = 0;
  // An outputCount of 0 makes the reply's data start with the inputs: 16 inputs and ">00FF" give
  // 0x00FF. Passing a real output count here would skip those digits.
  return readDIO(kSerialBusFamily, port, slot, inputCount, 0, inputs, &scratch);
}
int32_t tesk_ReadDI(KOR_HANDLE port, int32_t address, int32_t inputCount, uint32_t* inputs) {
  uint32_t scratch = 0;
  // With one input the remote family also knows a reply marked by '0' at index 3, whose value
  // starts at index 4: ">0001" gives 1.
  return readDIO(kRemoteFamily, port, address, inputCount, 0, inputs, &scratch);
}

int32_t korsx_ReadDO(KOR_HANDLE port, int32_t slot, int32_t outputCount, uint32_t* outputs) {
  uint32_t scratch = 0;
  // An inputCount of 0 leaves all the data to the outputs; from 32 outputs on, up to eight digits
  // are read as one value.
  return readDIO(kSerialBusFamily, port, slot, 0, outputCount, &scratch, outputs);
}
int32_t tesk_ReadDO(KOR_HANDLE port, int32_t address, int32_t outputCount, uint32_t* outputs) {
  uint32_t scratch = 0;
  return readDIO(kRemoteFamily, port, address, 0, outputCount, &scratch, outputs);
}

int32_t korsx_ReadDIOLatch(KOR_HANDLE port, int32_t slot, int32_t inputCount, int32_t outputCount,
                           int32_t latch, uint32_t* inputLatch, uint32_t* outputLatch) {
  // latch goes unchanged to the command builder and has no influence on how the reply is decoded.
  return readLatch(kSerialBusFamily, port, slot, inputCount, outputCount, latch, inputLatch,
                   outputLatch);
}
int32_t tesk_ReadDIOLatch(KOR_HANDLE port, int32_t address, int32_t inputCount, int32_t outputCount,
                          int32_t latch, uint32_t* inputLatch, uint32_t* outputLatch) {
  return readLatch(kRemoteFamily, port, address, inputCount, outputCount, latch, inputLatch,
                   outputLatch);
}

int32_t korsx_ReadDILatch(KOR_HANDLE port, int32_t slot, int32_t inputCount, int32_t latch,
                          uint32_t* inputLatch) {
  uint32_t scratch = 0;
  // With one side only, a reply shorter than nine characters is shifted down to drop its trailing
  // digits: 8 inputs and "!050000" give 0x050000 >> 16, which is 5. More than 8 channels shift by
  // 8 instead.
  return readLatch(kSerialBusFamily, port, slot, inputCount, 0, latch, inputLatch, &scratch);
}
int32_t tesk_ReadDILatch(KOR_HANDLE port, int32_t address, int32_t inputCount, int32_t latch,
                         uint32_t* inputLatch) {
  uint32_t scratch = 0;
  return readLatch(kRemoteFamily, port, address, inputCount, 0, latch, inputLatch, &scratch);
}

int32_t korsx_ClearDIOLatch(KOR_HANDLE port, int32_t slot) {
  return clearLatch(kSerialBusFamily, port, slot);
}
int32_t tesk_ClearDIOLatch(KOR_HANDLE port, int32_t address) {
  return clearLatch(kRemoteFamily, port, address);
}
// Runs exactly the same operation as korsx_ClearDIOLatch; the name does not restrict the clear to
// inputs.
int32_t korsx_ClearDILatch(KOR_HANDLE port, int32_t slot) {
  return clearLatch(kSerialBusFamily, port, slot);
}
int32_t tesk_ClearDILatch(KOR_HANDLE port, int32_t address) {
  return clearLatch(kRemoteFamily, port, address);
}

int32_t korsx_ReadDICNT(KOR_HANDLE port, int32_t slot, int32_t channel, int32_t inputCount,
                        uint32_t* count) {
  return readDICNT(kSerialBusFamily, port, slot, channel, inputCount, count);
}
int32_t tesk_ReadDICNT(KOR_HANDLE port, int32_t address, int32_t channel, int32_t inputCount,
                       uint32_t* count) {
  return readDICNT(kRemoteFamily, port, address, channel, inputCount, count);
}

// channel and inputCount must describe the same module as in korsx_ReadDICNT, since both builders
// take the pair.
int32_t korsx_ClearDICNT(KOR_HANDLE port, int32_t slot, int32_t channel, int32_t inputCount) {
  return clearDICNT(kSerialBusFamily, port, slot, channel, inputCount);
}
int32_t tesk_ClearDICNT(KOR_HANDLE port, int32_t address, int32_t channel, int32_t inputCount) {
  return clearDICNT(kRemoteFamily, port, address, channel, inputCount);
}
