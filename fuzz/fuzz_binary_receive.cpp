// A byte stream arriving on a serial line, received as a counted raw block: the receive stores
// exactly the first count bytes, nothing past the buffer, and takes no byte beyond them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "BrixSDK_CE.h"
#include "pty_line.h"

namespace {

// Every byte of the receive costs its 1 ms pause, so blocks stay short.
constexpr size_t kMaxCount = 8;
constexpr size_t kMaxStream = 512;
constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardSize = 16;
// The one count byte that asks for more than the stream holds: it waits out the time-out.
constexpr uint8_t kShortStream = 0xFF;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static PtyLine line;
  if (size < 1) return 0;
  const std::vector<uint8_t> stream(data + 1,
                                    data + (size - 1 > kMaxStream ? kMaxStream + 1 : size));
  size_t count = data[0] % (kMaxCount + 1);
  const bool timesOut = data[0] == kShortStream && stream.size() < kMaxCount;
  if (timesOut) {
    count = stream.size() + 1;
  } else if (count > stream.size()) {
    count = stream.size();
  }

  std::vector<uint8_t> buffer(count + 2 * kGuardSize, kGuard);
  line.Send(stream.data(), stream.size());
  line.PrepareReceive(stream.size(), timesOut);
  const int32_t result =
      uart_BinRecv(line.port(), buffer.data() + kGuardSize, static_cast<uint32_t>(count));
  line.Drain(timesOut ? 0 : stream.size() - count);

  const uint32_t error = timesOut ? KOR_ERR_UART_READ_TIMEOUT : KOR_ERR_SUCCESS;
  if (result != (timesOut ? 0 : 1) || kor_GetLastError() != error) __builtin_trap();
  const size_t stored = timesOut ? stream.size() : count;
  if (stored != 0 && std::memcmp(buffer.data() + kGuardSize, stream.data(), stored) != 0) {
    __builtin_trap();
  }
  for (size_t i = 0; i < kGuardSize; ++i) {
    if (buffer[i] != kGuard || buffer[kGuardSize + count + i] != kGuard) __builtin_trap();
  }
  return 0;
}
