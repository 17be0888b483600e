/*
 * Renders bytes as dump rows of sixteen or as one unbroken hex string, and hands both forms to
 * output_Print. Repeated rows are found by comparing each full row with the one before it in the
 * same vector, so no copy of the previous row is kept.
 */
#include "hex_dump.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "output.h"

namespace {

constexpr size_t kDumpWidth = 16;
constexpr int kOffsetDigits = 5;

void formatLine(std::ostringstream& text, uint32_t offset, const uint8_t* bytes, size_t count) {
  text << output_Address(offset, kOffsetDigits) << " ";
  std::string ascii;
  for (size_t i = 0; i < kDumpWidth; ++i) {
    if (i < count) {
      text << " " << output_Hex(bytes[i], 2);
      ascii += std::isprint(bytes[i]) != 0 ? static_cast<char>(bytes[i]) : '.';
    } else {
      // As wide as a space and two digits, so the character column stays aligned on a short last
      // row: 5 bytes leave 11 such gaps.
      text << "   ";
    }
  }
  text << "  " << ascii << "\n";
}

}  // namespace

std::string hexdump_Format(uint32_t address, const std::vector<uint8_t>& bytes, bool squeeze) {
  std::ostringstream text;
  bool starred = false;
  for (size_t row = 0; row < bytes.size(); row += kDumpWidth) {
    const size_t count = std::min(kDumpWidth, bytes.size() - row);
    // The tests before std::equal keep it in bounds: row 0 has no predecessor, and a short row has
    // fewer than sixteen bytes to compare.
    const bool repeats = squeeze && row > 0 && count == kDumpWidth &&
                         std::equal(bytes.begin() + row, bytes.begin() + row + kDumpWidth,
                                    bytes.begin() + row - kDumpWidth);
    // The last line always shows, so that the dump's end is visible.
    const bool last = row + kDumpWidth >= bytes.size();
    // With 64 equal bytes, row 0 is printed, row 16 becomes the star, row 32 adds nothing, and row
    // 48 is printed as the last.
    if (repeats && !last) {
      if (!starred) text << "*\n";
      starred = true;
      continue;
    }
    starred = false;
    formatLine(text, static_cast<uint32_t>(address + row), bytes.data() + row, count);
  }
  return text.str();
}

std::string hexdump_Text(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (uint8_t byte : bytes) text += output_Hex(byte, 2);
  return text;
}

void hexdump_Print(const Options& options, const std::string& memory, uint32_t address,
                   const std::vector<uint8_t>& bytes, bool squeeze) {
  output_Print(options,
               {{"memory", memory},
                {"address", address},
                {"length", bytes.size()},
                {"data", hexdump_Text(bytes)}},
               hexdump_Format(address, bytes, squeeze));
}
