/*
 * Times slot register accesses and whole-EEPROM reads on the controller this process uses, and
 * returns both sets of figures in one map. Register costs are means over a long loop, repeated to
 * give a spread; each EEPROM read is long enough to be timed singly. The EEPROM part throws when
 * there is no EEPROM or a read fails, and the register figures are then lost with it.
 */
#include "access_costs.h"

#include <stdexcept>
#include <vector>

#include "BrixSDK_CE.h"
#include "BrixSim.h"
#include "monotonic.h"

namespace {

constexpr int kSlot = 0;  // the default controller's digital module
constexpr int kRegister = 0;
constexpr int kAccessesPerRepetition = 1000000;
constexpr int kPortRepetitions = 9;
constexpr int kEepromReads = 7;
constexpr uint32_t kEeprom = 1;

// volatile: the reads' results must be kept, or the compiler could drop the calls' use.
volatile int32_t gSink;

// The loop and the call through the pointer are part of the figure, equally for reads and writes.
// A repetition of 250 ms gives 250 ns per access.
double nsPerAccess(void (*access)(int)) {
  const int64_t start = monotonic_Ns();
  for (int i = 0; i < kAccessesPerRepetition; ++i) access(i);
  return static_cast<double>(monotonic_Ns() - start) / kAccessesPerRepetition;
}

void readRegister(int) {
  gSink = _kor_slot_inp(kSlot, kRegister);
}

void writeRegister(int i) {
  _kor_slot_outp(kSlot, kRegister, i & 0xFF);
}

Figures portCosts() {
  std::vector<double> reads;
  std::vector<double> writes;
  for (int i = 0; i < kPortRepetitions; ++i) {
    // Reads and writes take turns, so a slow spell of the host does not fall on one kind alone.
    reads.push_back(nsPerAccess(readRegister));
    writes.push_back(nsPerAccess(writeRegister));
  }
  Figures figures;
  figures_AddSpread(&figures, "read", reads);
  figures_AddSpread(&figures, "write", writes);
  return figures;
}

Figures eepromCosts() {
  std::vector<uint8_t> buffer(kor_GetMemorySize(kEeprom));
  if (buffer.empty()) throw std::runtime_error("the controller has no EEPROM");
  std::vector<double> times;
  uint64_t accesses = 0;
  for (int i = 0; i < kEepromReads; ++i) {
    const uint64_t accessesBefore = brixsim_AccessCount();
    const int64_t start = monotonic_Ns();
    if (kor_ReadMemory(0, buffer.data(), static_cast<uint32_t>(buffer.size()), kEeprom) != 1) {
      throw std::runtime_error("kor_ReadMemory of the EEPROM failed");
    }
    times.push_back(static_cast<double>(monotonic_Ns() - start) / 1e6);
    // Overwritten on each pass, so the figure is the count of the last read, not a sum over the
    // repetitions.
    accesses = brixsim_AccessCount() - accessesBefore;
  }
  Figures figures;
  figures_AddSpread(&figures, "eeprom", times);
  figures["eeprom.accesses"] = static_cast<double>(accesses);
  figures["eeprom.bytes"] = static_cast<double>(buffer.size());
  return figures;
}

}  // namespace

Figures accesscosts_Measure() {
  Figures figures = portCosts();
  // The key prefixes differ, "read" and "write" against "eeprom", so no figure hides another.
  figures.merge(eepromCosts());
  return figures;
}
