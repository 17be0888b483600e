/*
 * Answers text commands sent to a simulated I/O module. io_Answer checks the class character and
 * the address, stays silent when the command is not for this module, and otherwise lets a
 * short-lived Answer interpret the rest according to the module's kind. Commands read and change
 * the IoModule directly. io_SetInputs works on the same object from the other side: it turns input
 * changes into latches and counts, which later commands report and clear.
 */
#include "module_models/io_module.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr char kOk = '>';
constexpr char kData = '!';
constexpr char kInvalid = '?';
constexpr float kFullScale = 10.0f;
constexpr uint16_t kRawOver = 0x7FFF;
constexpr uint16_t kRawUnder = 0x8000;

// The attribute lets the compiler check the arguments against the pattern. It stands on a separate
// declaration because GCC does not accept it there on a definition.
std::string printed(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string printed(const char* pattern, ...) {
  // Longer text would be cut to 63 characters; the longest result here, a huge float in fixed
  // notation, stays below that.
  char text[64];
  va_list args;
  va_start(args, pattern);
  std::vsnprintf(text, sizeof text, pattern, args);
  va_end(args);
  return text;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The whole text as a number in base; nothing for an empty text or another character.
std::optional<uint32_t> number(std::string_view text, int base) {
  // Eight digits are at most 0xFFFFFFFF in base 16 and 99999999 in base 10, so value cannot
  // overflow.
  if (text.empty() || text.size() > 8) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    const int digit = hexDigit(c);
    if (digit < 0 || digit >= base) return std::nullopt;
    value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
  }
  return value;
}

std::optional<float> decimal(std::string_view text) {
  // strtof needs a terminating null, which a string_view does not promise.
  const std::string copy(text);
  char* end = nullptr;
  const float value = std::strtof(copy.c_str(), &end);
  // An empty text would pass the test of end, so it is refused by itself. strtof also accepts inf
  // and nan, which the last test keeps out.
  if (copy.empty() || *end != '\0' || !std::isfinite(value)) return std::nullopt;
  return value;
}

int bytesOf(int channels) {
  // Rounds up: 9 channels take 2 bytes and 0 channels none.
  return (channels + 7) / 8;
}

uint32_t maskOf(int channels) {
  // Shifting a 32-bit value by 32 is undefined, so the full mask is a case of its own. 4 channels
  // give 0xF.
  return channels >= 32 ? 0xFFFFFFFFu : (1u << channels) - 1;
}

// Hexadecimal digits for the given number of bytes (two per byte).
std::string hexBytes(uint32_t value, int bytes) {
  // Without this, a width of 0 would still print one digit for channels the module does not have.
  if (bytes == 0) return "";
  return printed("%0*X", 2 * bytes, static_cast<unsigned>(value & maskOf(8 * bytes)));
}

// Interprets one command. It keeps a reference to the module and a view into the command, so it
// must not outlive either, and the command must have at least three characters.
class Answer {
 public:
  Answer(IoModule& module, std::string_view command)
      : m_(module), class_(command[0]), rest_(command.substr(3)) {
    address_ = printed("%02X", module.address);
  }

  std::string Run() {
    // Handled before the kinds are told apart, so each kind answers it.
    if (class_ == '$' && rest_ == "M") return Data(Name());
    switch (m_.kind) {
      case ModuleKind::kDigital:
        return Digital();
      case ModuleKind::kAnalogInput:
        return AnalogInput();
      case ModuleKind::kAnalogOutput:
        return AnalogOutput();
      case ModuleKind::kCounter:
        return Counter();
    }
    return Invalid();
  }

 private:
  std::string Ok(const std::string& data = "") { return kOk + data; }
  std::string Data(const std::string& data = "") { return kData + address_ + data; }
  std::string Invalid() { return kInvalid + address_; }

  std::string Name() const {
    switch (m_.kind) {
      case ModuleKind::kDigital:
        return "DIO";
      case ModuleKind::kAnalogInput:
        return "AI";
      case ModuleKind::kAnalogOutput:
        return "AO";
      case ModuleKind::kCounter:
        return "CNT";
    }
    return "";
  }

  // A channel field: hexadecimal, or decimal where the module numbers channels so.
  std::optional<int> Channel(std::string_view text, int count, bool decimal = false) const {
    // The text 10 means channel 16 in hexadecimal and channel 10 in decimal.
    const std::optional<uint32_t> channel = number(text, decimal ? 10 : 16);
    if (!channel || *channel >= static_cast<uint32_t>(count)) return std::nullopt;
    return static_cast<int>(*channel);
  }

  std::string Digital() {
    const int outputs = m_.outputCount;
    const int inputs = m_.inputCount;
    if (class_ == '@') {
      if (rest_.empty()) {
        // Outputs come first: 8 outputs at 0x05 and 16 inputs at 0x0102 give >050102.
        return Ok(hexBytes(m_.outputs, bytesOf(outputs)) + hexBytes(m_.inputs, bytesOf(inputs)));
      }
      if (rest_ == "DI") return Data(printed("0%X", m_.inputs & 1u));
      const std::optional<uint32_t> value = number(rest_, 16);
      if (!value) return Invalid();
      // Bits beyond the module's outputs are dropped: with 4 outputs, FF sets 0x0F.
      m_.outputs = *value & maskOf(outputs);
      return Ok();
    }
    if (class_ == '#' && rest_.size() == 4 && rest_[0] >= 'A' && rest_[0] <= 'D') {
      const std::optional<uint32_t> within = number(rest_.substr(1, 1), 10);
      const std::optional<uint32_t> state = number(rest_.substr(2), 10);
      // B301 switches on bit 8 * 1 + 3 = 11. The 9 only fills in for a missing digit, which the
      // next line refuses.
      const int bit = 8 * (rest_[0] - 'A') + static_cast<int>(within.value_or(9));
      if (!within || !state || bit >= outputs) return Invalid();
      m_.outputs = *state != 0 ? m_.outputs | (1u << bit) : m_.outputs & ~(1u << bit);
      return Ok();
    }
    // The length tells this count request from the four-character output command above.
    if (class_ == '#' && (rest_.size() == 1 || rest_.size() == 2)) {
      const std::optional<int> channel = Channel(rest_, inputs);
      if (!channel) return Invalid();
      return Data(printed("%u", static_cast<unsigned>(m_.inputCounts[*channel])));
    }
    if (class_ == '$' && rest_.size() == 2 && rest_[0] == 'L') {
      return Latch(rest_[1] == '1' ? m_.latchedOn : m_.latchedOff);
    }
    if (class_ == '$' && rest_ == "C") {
      // A bare C clears both latches; with a channel, as below, it clears only that input's count.
      m_.latchedOn = m_.latchedOff = 0;
      return Ok();
    }
    if (class_ == '$' && rest_.size() >= 2 && rest_[0] == 'C') {
      const std::optional<int> channel = Channel(rest_.substr(1), inputs);
      if (!channel) return Invalid();
      m_.inputCounts[*channel] = 0;
      return Data();
    }
    return Invalid();
  }

  // The latch reply is shaped by the module's channel counts, so that a reader that knows
  // them finds each value where it looks.
  std::string Latch(uint32_t inputLatch) {
    const int inputs = m_.inputCount;
    const int outputs = m_.outputCount;
    // Outputs have no latch, so their present state is reported. Unlike those from Data, these
    // replies carry no address.
    const uint32_t outputLatch = m_.outputs;
    if (inputs > 0 && outputs > 0) {
      // 4 outputs at 5 and 4 inputs at 3 give !0503.
      if (inputs + outputs <= 8)
        return kData + printed("0%X0%X", outputLatch & 0xF, inputLatch & 0xF);
      if (inputs + outputs <= 16)
        return kData + printed("%02X%02X", outputLatch & 0xFF, inputLatch & 0xFF);
      return kData + printed("0%04X%04X", outputLatch & 0xFFFF, inputLatch & 0xFFFF);
    }
    const int channels = inputs > 0 ? inputs : outputs;
    const uint32_t value = inputs > 0 ? inputLatch : outputLatch;
    // Up to 16 channels the value is padded to six digits: 0xA5 on 8 channels gives A50000.
    if (channels <= 8) return kData + printed("%02X0000", value & 0xFF);
    if (channels <= 16) return kData + printed("%04X00", value & 0xFFFF);
    return kData + printed("%08X", static_cast<unsigned>(value));
  }

  // single selects the out-of-range text in raw format: a code for a channel read alone, signed
  // text within a list.
  std::string Reading(float value, bool single) const {
    if (m_.rawFormat) {
      if (value > kAnalogHigh) return single ? "7FFF" : "+9999";
      if (value < kAnalogLow) return single ? "8000" : "-0000";
      return printed("%04X", io_RawReading(value));
    }
    if (value > kAnalogHigh) return "+9999.9";
    if (value < kAnalogLow) return "-0000";
    // The width of 7 includes the sign: 2.5 becomes +02.500.
    return printed("%+07.3f", static_cast<double>(value));
  }

  std::string AnalogInput() {
    if (class_ != '#') return Invalid();
    const int channels = m_.inputCount;
    if (rest_.empty()) {
      std::string fields;
      for (int channel = 0; channel < channels; ++channel) {
        // A module with one channel gives the same text for the whole list as for channel 0.
        fields += Reading(m_.analog[channel], channels == 1);
      }
      return Ok(fields);
    }
    const std::optional<int> channel = Channel(rest_, channels, m_.decimalChannels);
    if (!channel) return Invalid();
    return Ok(Reading(m_.analog[*channel], true));
  }

  std::string AnalogOutput() {
    const int channels = m_.outputCount;
    if (class_ == '#' && !rest_.empty()) {
      std::string_view text = rest_;
      int channel = 0;
      // With several channels the first character is the channel: 1+05.000 sets channel 1 to 5.
      // With one channel the whole text is the value.
      if (channels > 1) {
        const std::optional<int> field = Channel(text.substr(0, 1), channels);
        if (!field) return Invalid();
        channel = *field;
        text.remove_prefix(1);
      }
      const std::optional<float> value = decimal(text);
      if (!value) return Invalid();
      m_.analog[channel] = *value;
      return Ok();
    }
    if (class_ == '$' && !rest_.empty() && rest_[0] == '6') {
      // The channel may be left out only when the module has a single one.
      const std::string_view field = rest_.substr(1);
      const std::optional<int> channel =
          field.empty() && channels == 1 ? 0 : Channel(field, channels);
      if (!channel) return Invalid();
      return Data(printed("%06.3f", static_cast<double>(m_.analog[*channel])));
    }
    return Invalid();
  }

  std::string Counter() {
    // Keeps the channel within the counter arrays even if the module declares more inputs.
    const int counters = m_.inputCount < kModuleCounters ? m_.inputCount : kModuleCounters;
    if (class_ == '#') {
      const std::optional<int> channel = Channel(rest_, counters);
      if (!channel) return Invalid();
      const unsigned value = m_.counters[*channel];
      // A count of 42 reads as 00000000042 in decimal and 0000002A in hexadecimal.
      return Ok(m_.decimalCounter ? printed("%011u", value) : printed("%08X", value));
    }
    if (class_ == '$' && rest_.size() == 2 && (rest_[0] == '6' || rest_[0] == '7')) {
      const std::optional<int> channel = Channel(rest_.substr(1), counters);
      if (!channel) return Invalid();
      // 7 only reports the overflow flag; 6 goes on to clear the counter and its flag together.
      if (rest_[0] == '7') return Data(printed("%u", m_.overflow[*channel] != 0 ? 1u : 0u));
      m_.counters[*channel] = 0;
      m_.overflow[*channel] = 0;
      return Data();
    }
    return Invalid();
  }

  IoModule& m_;
  char class_;
  std::string_view rest_;
  std::string address_;
};

}  // namespace

std::optional<std::string> io_Answer(IoModule& module, std::string_view command) {
  constexpr size_t kHeader = 3;  // class and address
  if (command.size() < kHeader) return std::nullopt;
  const char type = command[0];
  if (type != '#' && type != '@' && type != '$') return std::nullopt;
  const std::optional<uint32_t> address = number(command.substr(1, 2), 16);
  // No answer at all, rather than an invalid one, lets several modules be offered the same command
  // with only the addressed one replying.
  if (!address || *address != module.address) return std::nullopt;
  // Commands that end in an invalid answer are counted too.
  ++module.commands;
  return Answer(module, command).Run();
}

void io_SetInputs(IoModule& module, uint32_t inputs) {
  // From 0101 to 0110 (binary), bit 1 rose and bit 0 fell. Both need the old inputs, which are
  // therefore replaced last.
  const uint32_t rose = inputs & ~module.inputs;
  const uint32_t fell = module.inputs & ~inputs;
  // Latches gather changes until the C command clears them, so a short pulse between two polls
  // still shows.
  module.latchedOn |= rose;
  module.latchedOff |= fell;
  for (int bit = 0; bit < kModuleChannels; ++bit) {
    if ((rose >> bit) & 1u) ++module.inputCounts[bit];
  }
  module.inputs = inputs;
}

uint16_t io_RawReading(float value) {
  if (value > kAnalogHigh) return kRawOver;
  if (value < kAnalogLow) return kRawUnder;
  // 10.0 gives 0x7FFE, which leaves 0x7FFF for over range; 5.0 gives 0x3FFF and -5.0 gives 0xC001
  // in two's complement.
  const long scaled = std::lround(value / kFullScale * 0x7FFE);
  return static_cast<uint16_t>(static_cast<int16_t>(scaled));
}
