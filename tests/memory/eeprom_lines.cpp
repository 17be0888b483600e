/*
 * Replays the logged writes to port 0xD800 as pairs of data and clock levels and looks for two
 * edges: data falling while the clock stays high is a start, and the clock rising is one bit. The
 * decoder groups the bits after each start into bytes, while the level reader keeps every bit.
 */
#include "eeprom_lines.h"

namespace {

constexpr uint16_t kPortLines = 0xD800;

struct Levels {
  bool data;
  bool clock;
};

Levels levelsOf(uint8_t written) {
  const bool driven = (written & 0x08) != 0;
  return {!driven || (written & 0x01) != 0, (written & 0x04) != 0};
}

template <typename OnStart, typename OnRise>
void walk(const std::vector<BrixSimAccess>& log, OnStart onStart, OnRise onRise) {
  Levels last{true, false};
  for (const BrixSimAccess& access : log) {
    if (access.isWrite == 0 || access.port != kPortLines) continue;
    const Levels now = levelsOf(access.value);
    if (last.clock && now.clock && last.data && !now.data) onStart();
    if (!last.clock && now.clock) onRise(now.data);
    last = now;
  }
}

}  // namespace

std::vector<EepromTransaction> eepromlines_Decode(const std::vector<BrixSimAccess>& log) {
  std::vector<EepromTransaction> transactions;
  int bit = 0;
  uint8_t shift = 0;
  walk(
      log,
      [&] {
        transactions.emplace_back();
        bit = 0;
        shift = 0;
      },
      [&](bool data) {
        if (transactions.empty()) return;
        if (bit < 8) shift = static_cast<uint8_t>((shift << 1) | (data ? 1 : 0));
        // The eighth bit completes the byte; the ninth, the acknowledge clock, only resets the
        // count, so it never enters the data.
        if (++bit == 8) transactions.back().bytes.push_back(shift);
        if (bit == 9) {
          bit = 0;
          shift = 0;
        }
      });
  return transactions;
}

std::vector<int> eepromlines_ClockedLevels(const std::vector<BrixSimAccess>& log) {
  std::vector<int> levels;
  walk(
      log, [] {}, [&](bool data) { levels.push_back(data ? 1 : 0); });
  return levels;
}
