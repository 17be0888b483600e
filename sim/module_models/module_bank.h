// The module models of the controller: SX modules in slots behind the internal serial line, and
// remote modules on external serial lines. Plain state, changed only with the controller's lock
// held; each line's peer takes that lock to answer a command.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "BrixSim.h"
#include "description/description.h"
#include "module_models/io_module.h"
#include "serial/serial_lines.h"

class ModuleBank {
 public:
  // Rebuilds the models from description and creates their lines (the internal line only when
  // a slot holds an SX module). Called with the controller's lock held, after the old lines
  // were closed.
  void Reset(const Description& description, SerialLines& lines, const BrixSimHooks& hooks);

  // Takes the SX module out of slot 0..7 (the slot was unplugged or now holds another module).
  void RemoveSx(int slot) { sxPresent_[slot] = false; }
  // The SX module in slot 0..7, or nullptr.
  IoModule* Sx(int slot);
  // The remote module at address on line com, or nullptr.
  IoModule* Remote(int com, int address);
  // A module named as in BrixSim.h: com 0 is the SX module in slot address.
  IoModule* Find(int com, int address) { return com == 0 ? Sx(address) : Remote(com, address); }
  int sxCom() const { return sxCom_; }

  // The bytes to answer one command line with ("" for silence). The internal line routes the
  // command to the SX module of the slot that the slot-select byte selects (one bit low).
  std::string AnswerSx(uint8_t slotSelect, std::string_view line, const LineSettings& settings);
  std::string AnswerRemote(int com, std::string_view line, const LineSettings& settings);

 private:
  struct RemoteLine {
    int com = 0;
    uint8_t count = 0;
    std::array<IoModule, kMaxModulesPerLine> modules{};
  };

  std::array<IoModule, kSimSlots> sx_{};
  std::array<bool, kSimSlots> sxPresent_{};
  std::array<RemoteLine, kMaxModuleLines> remote_{};
  uint8_t remoteCount_ = 0;
  int sxCom_ = kDefaultSxCom;
};
