// The module models of the controller: SX modules in slots behind the internal serial line, and
// remote modules on external serial lines. ModuleBankState is plain data in the controller's
// state, changed only with the controller's lock held; ModuleBank runs it. The bank names the
// lines its modules need and answers a command line for any of them; the controller makes the
// lines and their peers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "backplane/backplane.h"
#include "description/description.h"
#include "module_models/io_module.h"

struct RemoteModuleLine {
  int com = 0;
  uint8_t count = 0;
  std::array<IoModule, kMaxModulesPerLine> modules{};
};

struct ModuleBankState {
  std::array<IoModule, kSimSlots> sx{};
  std::array<bool, kSimSlots> sxPresent{};
  std::array<RemoteModuleLine, kMaxModuleLines> remote{};
  uint8_t remoteCount = 0;
  int sxCom = kDefaultSxCom;
  bool sxLine = false;  // a slot held an SX module at the reset: the internal line exists
};

class ModuleBank {
 public:
  // The internal line routes by the slot-select register of backplane.
  ModuleBank(ModuleBankState& state, const BackplaneRegisters& backplane)
      : backplane_(backplane), state_(state) {}

  // Rebuilds the models from description.
  void Reset(const Description& description);
  // The COM numbers of the lines the modules sit on: the internal line first (only when a slot
  // holds an SX module), then each remote line.
  std::vector<int> LineNumbers() const;

  // Takes the SX module out of slot 0..7 (the slot was unplugged or now holds another module).
  void RemoveSx(int slot) { state_.sxPresent[slot] = false; }
  // The SX module in slot 0..7, or nullptr.
  IoModule* Sx(int slot);
  // The remote module at address on line com, or nullptr.
  IoModule* Remote(int com, int address);
  // A module named as in BrixSim.h: com 0 is the SX module in slot address.
  IoModule* Find(int com, int address) { return com == 0 ? Sx(address) : Remote(com, address); }
  int sxCom() const { return state_.sxCom; }

  // The bytes to answer one command line on line com with ("" for silence). The internal line
  // routes the command to the SX module of the slot that the slot-select byte selects (one bit
  // low); a remote line lets each of its modules judge the address.
  std::string Answer(int com, std::string_view line, const LineSettings& settings);

 private:
  std::string AnswerSx(std::string_view line, const LineSettings& settings);
  std::string AnswerRemote(int com, std::string_view line, const LineSettings& settings);

  const BackplaneRegisters& backplane_;
  ModuleBankState& state_;
};
