// Configuration-string parsing.
#include "uart/config_string.h"

#include <cctype>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

constexpr char kSeparator = ',';
constexpr char kNameSuffix = ':';
constexpr size_t kNameSuffixPosition = 4;  // the fifth character, as in "COM1:"

// The flow-control and parity-checking bits that the open functions clear.
constexpr uint32_t kFlowAndCheckMask =
    ~(kLineParityCheck | kLineOutxCtsFlow | kLineOutxDsrFlow | kLineDsrSensitivity |
      kLineTxContinueOnXoff | kLineOutX | kLineInX);

// A name keeps its text when its fifth character is ":" or it already ends in ":", so that
// "COM12:" stays "COM12:"; every other name gets one appended.
void appendNameSuffix(std::string* name) {
  const bool hasSuffix =
      (name->size() > kNameSuffixPosition && (*name)[kNameSuffixPosition] == kNameSuffix) ||
      (!name->empty() && name->back() == kNameSuffix);
  if (!hasSuffix) name->push_back(kNameSuffix);
}

std::vector<std::string> piecesOf(const std::string& text) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find(kSeparator, start);
    const size_t stop = end == std::string::npos ? text.size() : end;
    if (stop > start) pieces.push_back(text.substr(start, stop - start));
    start = stop + 1;
  }
  return pieces;
}

}  // namespace

bool config_Parse(const char* text, const char* defaultText, PortConfig* config) {
  const char* source = text != nullptr ? text : defaultText;
  // Reads no further than one character past the limit: a text without its zero byte in a
  // buffer of the limit's size is refused without reading past that buffer.
  if (strnlen(source, kConfigMaxLength + 1) > kConfigMaxLength) return false;
  *config = PortConfig{};
  std::string* const fields[] = {&config->name, &config->baudRate, &config->parity,
                                 &config->dataBits, &config->stopBits};
  const std::vector<std::string> pieces = piecesOf(source);
  for (size_t i = 0; i < pieces.size() && i < std::size(fields); ++i) {
    if (pieces[i].size() > kConfigFieldMaxLength) return false;
    *fields[i] = pieces[i];
  }
  appendNameSuffix(&config->name);
  return config->name.size() <= kConfigFieldMaxLength;
}

bool config_Rebuild(const PortConfig& config, std::string* text) {
  *text = config.name + kSeparator + config.baudRate + kSeparator + config.parity + kSeparator +
          config.dataBits + kSeparator + config.stopBits;
  return text->size() <= kConfigRebuiltMaxLength;
}

uint32_t config_Number(const std::string& field) {
  size_t i = 0;
  while (i < field.size() && std::isspace(static_cast<unsigned char>(field[i]))) ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
  uint32_t value = 0;
  for (; i < field.size() && std::isdigit(static_cast<unsigned char>(field[i])); ++i) {
    value = value * 10u + static_cast<uint32_t>(field[i] - '0');
  }
  return negative ? 0u - value : value;
}

void config_Apply(const PortConfig& config, SerialLineSettings* settings) {
  settings->baudRate = config_Number(config.baudRate);
  settings->byteSize = static_cast<uint8_t>(config_Number(config.dataBits) & 0xFF);
  switch (config.parity.empty() ? '\0' : config.parity[0]) {
    case 'N':
      settings->parity = kParityNone;
      break;
    case 'O':
      settings->parity = kParityOdd;
      break;
    case 'E':
      settings->parity = kParityEven;
      break;
    case 'M':
      settings->parity = kParityMark;
      break;
    case 'S':
      settings->parity = kParitySpace;
      break;
    default:
      break;
  }
  if (config.stopBits == "1") {
    settings->stopBits = kStopBitsOne;
  } else if (config.stopBits == "1.5") {
    settings->stopBits = kStopBitsOneAndHalf;
  } else if (config.stopBits == "2") {
    settings->stopBits = kStopBitsTwo;
  }
  settings->flags &= kFlowAndCheckMask;
}
