// Binary transfer: raw blocks out, a counted number of bytes in, with a 1 ms pause after every
// read of the receive. The port record is not used, so any open serial handle works; a handle
// that is no port (also one closed during the receive) ends the receive at once.
#include "BrixSDK_CE.h"
#include "platform/kernel.h"
#include "platform/serial_device.h"
#include "uart/receive_timeout.h"
#include "uart/uart_internal.h"

namespace {
constexpr uint32_t kReadPauseMs = 1;
constexpr uint32_t kReplyDelayMs = 3;
}  // namespace

int32_t uart_BinSend(KOR_HANDLE port, const uint8_t* data, uint32_t count) {
  // A block that does not fit the send buffer is not sent at all, as a failed write.
  if (count > kUartSendBufferSize || (data == nullptr && count != 0)) return 0;
  serial_Purge(port, kPurgeTxClear | kPurgeRxClear);
  return serial_Write(port, data, count) ? 1 : 0;
}

int32_t uart_BinRecv(KOR_HANDLE port, uint8_t* buffer, uint32_t count) {
  kor_SetLastError(KOR_ERR_SUCCESS);
  if (buffer == nullptr && count != 0) {
    kor_SetLastError(KOR_ERR_UART_RESPONSE);
    return 0;
  }
  SilenceClock silence;
  for (uint32_t stored = 0; stored < count;) {
    const SerialRead read = serial_ReadByte(port, &buffer[stored], silence.RemainingMs());
    if (read == SerialRead::kByte) {
      ++stored;
      silence.Restart();
    } else if (read == SerialRead::kNoPort || silence.Expired()) {
      kor_SetLastError(KOR_ERR_UART_READ_TIMEOUT);
      return 0;
    }
    platform_Sleep(kReadPauseMs);
  }
  return 1;
}

int32_t uart_BinSendCmd(KOR_HANDLE port, const uint8_t* data, uint32_t count, uint8_t* reply,
                        uint32_t replyCount) {
  // A block that could not be written shows as a time-out of the receive.
  uart_BinSend(port, data, count);
  platform_Sleep(kReplyDelayMs);
  return uart_BinRecv(port, reply, replyCount);
}
