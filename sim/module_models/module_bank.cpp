/*
 * Builds the module models from the description and routes command lines to them. Reset fills the
 * slots and remote lines and creates serial lines whose peers keep no pointer into the bank: for
 * each command they fetch the controller, take its lock and call AnswerSx or AnswerRemote. The
 * internal line picks one module by the slot-select byte, while a remote line offers the command
 * to its modules in turn until one replies.
 */
#include "module_models/module_bank.h"

#include <cstdio>
#include <memory>

#include "controller.h"
#include "module_models/module_line.h"

namespace {

// Peers whose answers come from the controller's module models, under the controller's lock.
std::shared_ptr<LinePeer> sxPeer() {
  return std::make_shared<ModuleLinePeer>([](std::string_view line, const LineSettings& settings) {
    Controller& controller = Controller::Instance();
    ControllerGuard guard(controller.mutex());
    // Read under the same lock as the answer, so the selection cannot change before the reply is
    // made.
    const uint8_t select = controller.backplane().registers().written.slotSelect;
    return controller.modules().AnswerSx(select, line, settings);
  });
}

std::shared_ptr<LinePeer> remotePeer(int com) {
  return std::make_shared<ModuleLinePeer>(
      [com](std::string_view line, const LineSettings& settings) {
        Controller& controller = Controller::Instance();
        ControllerGuard guard(controller.mutex());
        return controller.modules().AnswerRemote(com, line, settings);
      });
}

void createLine(SerialLines& lines, int com, std::shared_ptr<LinePeer> peer,
                const BrixSimHooks& hooks) {
  // A failure is only printed: Reset goes on, and the models stay reachable through Find.
  if (!lines.Create(com, std::move(peer), hooks)) {
    std::fprintf(stderr, "BrixSim: serial line COM%d cannot be created\n", com);
  }
}

}  // namespace

void ModuleBank::Reset(const Description& description, SerialLines& lines,
                       const BrixSimHooks& hooks) {
  *this = ModuleBank{};
  sxCom_ = description.moduleLines.sxCom;
  bool anySx = false;
  for (int slot = 0; slot < kSimSlots; ++slot) {
    const SlotDesc& desc = description.slots[slot];
    sxPresent_[slot] = desc.kind == SlotKind::kSerialBus;
    if (!sxPresent_[slot]) continue;
    sx_[slot] = moduledesc_Build(desc.module);
    // moduledesc_Build leaves this false, and remote modules keep it so.
    sx_[slot].decimalChannels = true;
    anySx = true;
  }
  if (anySx) createLine(lines, sxCom_, sxPeer(), hooks);
  for (const RemoteLineDesc& desc : description.moduleLines.remote) {
    // Lines past kMaxModuleLines get neither models nor a serial line; modules past
    // kMaxModulesPerLine are dropped likewise.
    if (remoteCount_ == kMaxModuleLines) break;
    RemoteLine& line = remote_[remoteCount_++];
    line.com = desc.com;
    for (const ModuleDesc& module : desc.modules) {
      if (line.count == kMaxModulesPerLine) break;
      line.modules[line.count++] = moduledesc_Build(module);
    }
    createLine(lines, desc.com, remotePeer(desc.com), hooks);
  }
}

IoModule* ModuleBank::Sx(int slot) {
  if (slot < 0 || slot >= kSimSlots || !sxPresent_[slot]) return nullptr;
  return &sx_[slot];
}

IoModule* ModuleBank::Remote(int com, int address) {
  for (uint8_t i = 0; i < remoteCount_; ++i) {
    RemoteLine& line = remote_[i];
    if (line.com != com) continue;
    for (uint8_t m = 0; m < line.count; ++m) {
      if (line.modules[m].address == address) return &line.modules[m];
    }
  }
  return nullptr;
}

std::string ModuleBank::AnswerSx(uint8_t slotSelect, std::string_view line,
                                 const LineSettings& settings) {
  const uint8_t selected = static_cast<uint8_t>(~slotSelect);
  for (int slot = 0; slot < kSimSlots; ++slot) {
    // Select bits are active low: 0xFB inverts to 0x04 and picks slot 2. 0xFF inverts to 0 and
    // 0xFA to 0x05, which equal no single bit, so the line stays silent.
    if (selected != (1u << slot)) continue;
    IoModule* module = Sx(slot);
    return module != nullptr ? moduleline_Serve(*module, line, settings) : "";
  }
  return "";  // no slot, or more than one, is selected
}

std::string ModuleBank::AnswerRemote(int com, std::string_view line, const LineSettings& settings) {
  for (uint8_t i = 0; i < remoteCount_; ++i) {
    RemoteLine& remote = remote_[i];
    if (remote.com != com) continue;
    for (uint8_t m = 0; m < remote.count; ++m) {
      std::string reply = moduleline_Serve(remote.modules[m], line, settings);
      // With a duplicate address, the later module is heard only when the earlier one stays
      // silent.
      if (!reply.empty()) return reply;
    }
  }
  return "";
}
