// A byte stream arriving on a serial line, received as one reply with any terminator, checksum
// setting and reply room: the receive reports exactly the reply the stream holds (or the error
// it deserves), writes nothing past the room and takes no byte past the reply's end.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "BrixSDK_CE.h"
#include "pty_line.h"
#include "uart/checksum.h"
#include "uart/uart_internal.h"

namespace {

constexpr size_t kRooms[] = {1, 4, 20, kUartExportedReplyRoom};
constexpr size_t kMaxStream = 2048;
constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardSize = 16;
// The one flag value whose stream gets no terminator appended: it waits out the time-out.
constexpr uint8_t kNoTerminator = 0xFF;

struct Expected {
  int32_t result;
  uint32_t error;
  size_t replyLength;  // bytes of the stream that form the reply
  size_t consumed;     // bytes the receive takes from the line
};

Expected expect(const std::vector<uint8_t>& stream, uint8_t end, size_t room, bool checksum,
                bool cutDigits) {
  size_t position = 0;
  while (position < stream.size() && stream[position] != end) ++position;
  if (position >= room) {
    return {0, KOR_ERR_UART_RESPONSE, 0, room};
  }
  if (position == stream.size()) return {0, KOR_ERR_UART_READ_TIMEOUT, 0, stream.size()};
  const char* text = reinterpret_cast<const char*>(stream.data());
  if (checksum && !checksum_Verify(text, position)) {
    return {0, KOR_ERR_UART_CHECKSUM, 0, position + 1};
  }
  const size_t length = checksum && cutDigits && position > 2 ? position - 2 : position;
  return {1, KOR_ERR_SUCCESS, length, position + 1};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static PtyLine line;
  if (size < 2) return 0;
  const uint8_t flags = data[0];
  const bool checksum = (flags & 1) != 0;
  const bool cutDigits = (flags & 2) != 0;
  const size_t room = kRooms[(flags >> 2) & 3];
  const char terminators[][2] = {"\r", "\n", "", {static_cast<char>(data[1]), '\0'}};
  const char* terminator = terminators[(flags >> 4) & 3];
  const uint8_t end = static_cast<uint8_t>(terminator[0]);

  std::vector<uint8_t> stream(data + 2, data + (size - 2 > kMaxStream ? kMaxStream + 2 : size));
  if (flags != kNoTerminator) stream.push_back(end);

  uart_EnableCheckSum(line.port(), checksum ? 1 : 0);
  uart_SetTerminator(line.port(), terminator);
  std::vector<uint8_t> buffer(room + 2 * kGuardSize, kGuard);
  char* reply = reinterpret_cast<char*>(buffer.data() + kGuardSize);
  const Expected expected = expect(stream, end, room, checksum, cutDigits);
  line.Send(stream.data(), stream.size());
  line.PrepareReceive(stream.size(), expected.error == KOR_ERR_UART_READ_TIMEOUT);
  const int32_t result = cutDigits ? uart_RecvBounded(line.port(), reply, room)
                                   : uart_ReadBounded(line.port(), reply, room);
  line.Drain(stream.size() - expected.consumed);

  if (result != expected.result || kor_GetLastError() != expected.error) __builtin_trap();
  if (expected.replyLength != 0 && std::memcmp(reply, stream.data(), expected.replyLength) != 0) {
    __builtin_trap();
  }
  if (reply[expected.replyLength] != '\0') __builtin_trap();
  for (size_t i = 0; i < kGuardSize; ++i) {
    if (buffer[i] != kGuard || buffer[kGuardSize + room + i] != kGuard) __builtin_trap();
  }
  return 0;
}
