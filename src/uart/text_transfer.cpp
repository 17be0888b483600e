// Text transfer: framed commands (text, optional checksum digits, terminator) and replies read
// one byte per platform read up to the terminator's first character.
#include <cstring>

#include "BrixSDK_CE.h"
#include "platform/serial_device.h"
#include "uart/checksum.h"
#include "uart/port_table.h"
#include "uart/receive_timeout.h"
#include "uart/uart_internal.h"

namespace {

constexpr size_t kChecksumLength = 2;

enum class Digits { kKeep, kCut };

bool writeText(KOR_HANDLE port, const char* text, size_t length) {
  return serial_Write(port, text, length);
}

enum class Output { kPurge, kPurgedAlready };

// Frames command into a send buffer, discards the port's pending output (unless the caller just
// did) and writes it. A command whose frame does not fit is not sent at all: it fails as a write
// would.
bool sendFramed(KOR_HANDLE port, const PortFraming& framing, const char* command, Output output) {
  if (command == nullptr) return false;
  const size_t commandLength = strnlen(command, kUartSendBufferSize);
  const size_t checksumLength = framing.checksumFlag != 0 ? kChecksumLength : 0;
  const size_t terminatorLength = std::strlen(framing.terminator);
  if (commandLength + checksumLength + terminatorLength > kUartSendBufferSize - 1) return false;
  char frame[kUartSendBufferSize];
  std::memcpy(frame, command, commandLength);
  if (checksumLength != 0) checksum_Digits(command, commandLength, frame + commandLength);
  std::memcpy(frame + commandLength + checksumLength, framing.terminator, terminatorLength);
  if (output == Output::kPurge) serial_Purge(port, kPurgeTxClear);
  return writeText(port, frame, commandLength + checksumLength + terminatorLength);
}

int32_t failReceive(uint32_t error, char* reply) {
  kor_SetLastError(error);
  reply[0] = '\0';
  return 0;
}

// One reply up to the terminator's first character, each byte one platform read with no pause;
// the receive time-out bounds the silence before and between bytes, and a close of the port ends
// the receive at once.
int32_t receiveReply(KOR_HANDLE port, const PortFraming& framing, char* reply, size_t room,
                     Digits digits) {
  kor_SetLastError(KOR_ERR_SUCCESS);
  const uint8_t end = static_cast<uint8_t>(framing.terminator[0]);
  size_t length = 0;
  SilenceClock silence;
  for (;;) {
    uint8_t byte = 0;
    const SerialRead read = serial_ReadByte(port, &byte, silence.RemainingMs());
    if (read == SerialRead::kByte) {
      if (byte == end) break;
      if (length + 1 >= room) return failReceive(KOR_ERR_UART_RESPONSE, reply);
      reply[length++] = static_cast<char>(byte);
      silence.Restart();
    } else if (read == SerialRead::kNoPort || silence.Expired()) {
      return failReceive(KOR_ERR_UART_READ_TIMEOUT, reply);
    }
  }
  reply[length] = '\0';
  if (framing.checksumFlag == 0) return 1;
  if (!checksum_Verify(reply, length)) return failReceive(KOR_ERR_UART_CHECKSUM, reply);
  if (digits == Digits::kCut && length > kChecksumLength) reply[length - kChecksumLength] = '\0';
  return 1;
}

// Looks up the port's framing for a receive; a handle without a record, or no reply room, fails
// before anything is read.
bool prepareReceive(KOR_HANDLE port, char* reply, size_t room, PortFraming* framing) {
  if (reply == nullptr || room == 0) {
    kor_SetLastError(KOR_ERR_UART_RESPONSE);
    return false;
  }
  if (!porttable_Find(port, framing)) {
    failReceive(KOR_ERR_UART_OPEN, reply);
    return false;
  }
  return true;
}

int32_t readBounded(KOR_HANDLE port, char* reply, size_t room, Digits digits) {
  PortFraming framing;
  if (!prepareReceive(port, reply, room, &framing)) return 0;
  return receiveReply(port, framing, reply, room, digits);
}

}  // namespace

int32_t uart_ReadBounded(KOR_HANDLE port, char* reply, size_t replyRoom) {
  return readBounded(port, reply, replyRoom, Digits::kKeep);
}

int32_t uart_RecvBounded(KOR_HANDLE port, char* reply, size_t replyRoom) {
  return readBounded(port, reply, replyRoom, Digits::kCut);
}

int32_t uart_SendCmdBounded(KOR_HANDLE port, const char* command, char* reply, size_t replyRoom) {
  PortFraming framing;
  if (!prepareReceive(port, reply, replyRoom, &framing)) return 0;
  serial_Purge(port, kPurgeTxClear | kPurgeRxClear);
  // A command that could not be written shows as a time-out of the receive.
  sendFramed(port, framing, command, Output::kPurgedAlready);
  return receiveReply(port, framing, reply, replyRoom, Digits::kCut);
}

int32_t uart_Write(KOR_HANDLE port, const char* text) {
  if (text == nullptr) return 0;
  return writeText(port, text, std::strlen(text)) ? 1 : 0;
}

int32_t uart_Send(KOR_HANDLE port, const char* command) {
  PortFraming framing;
  if (!porttable_Find(port, &framing)) {
    kor_SetLastError(KOR_ERR_UART_OPEN);
    return 0;
  }
  return sendFramed(port, framing, command, Output::kPurge) ? 1 : 0;
}

int32_t uart_Read(KOR_HANDLE port, char* reply) {
  return uart_ReadBounded(port, reply, kUartExportedReplyRoom);
}

int32_t uart_Recv(KOR_HANDLE port, char* reply) {
  return uart_RecvBounded(port, reply, kUartExportedReplyRoom);
}

int32_t uart_SendCmd(KOR_HANDLE port, const char* command, char* reply) {
  return uart_SendCmdBounded(port, command, reply, kUartExportedReplyRoom);
}
