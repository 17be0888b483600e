// Every reply parser of the module protocol, fed any reply text: none reads past the reply or
// writes past its output, and the all-channel reads write no more elements than they report.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "protocol/reply_parse.h"

namespace {

constexpr Operation kOperations[] = {
    {Accept::kGreater, Accept::kBang, RefusalCode::kNever},
    {Accept::kBang, Accept::kBang, RefusalCode::kOtherAck},
    {Accept::kEither, Accept::kGreater, RefusalCode::kAnything},
};

// Output arrays sit between guard words that no parser may touch.
template <typename T>
struct Guarded {
  static constexpr uint32_t kGuard = 0xA5A5A5A5;
  uint32_t before = kGuard;
  T values[kMaxAnalogChannels];
  uint32_t after = kGuard;
  void Check(size_t max, size_t written) const {
    if (before != kGuard || after != kGuard || written > max) __builtin_trap();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t selector = data[0];
  const int32_t inputs = static_cast<int8_t>(data[1]);
  const int32_t outputs = static_cast<int8_t>(selector) >> 2;
  // The reply in a buffer of its own size, so a read past its end is caught.
  const size_t length = size - 2;
  char* text = new char[length == 0 ? 1 : length];
  std::memcpy(text, data + 2, length);
  const std::string_view reply(text, length);
  const Family& family = (selector & 1) != 0 ? kSerialBusFamily : kRemoteFamily;
  const size_t max = (selector >> 1) % (kMaxAnalogChannels + 1);

  reply_Judge(family, kOperations[selector % 3], (selector & 2) != 0, reply);
  reply_ReadDIO(family, inputs, outputs, reply);
  reply_ReadLatch(inputs, outputs, reply);
  reply_ReadDICNT(reply);
  reply_ReadAI(reply);
  reply_ReadAIHex(reply);
  Guarded<float> floats;
  const auto engineering = reply_ReadAIAll(reply, floats.values, max);
  floats.Check(max, engineering ? engineering->count : 0);
  Guarded<uint32_t> raws;
  const auto raw = reply_ReadAIAllHex(reply, raws.values, max);
  raws.Check(max, raw ? raw->count : 0);
  reply_ReadAO(reply);
  reply_ReadCNT(reply);
  reply_ReadCNTOverflow(reply);
  delete[] text;
  return 0;
}
