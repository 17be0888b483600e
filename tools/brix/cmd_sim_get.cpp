// brix sim get: the state of the virtual controller's models as they hold it, beside what the
// public API shows: outputs as modules latch them, a serial module's whole state, memory bytes
// straight from the model, watchdog countdowns, reboots, interrupt latches, backplane registers.
#include <iomanip>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "BrixSDK_CE.h"
#include "BrixSim.h"
#include "commands.h"
#include "hex_dump.h"
#include "hw/slot_address.h"
#include "memory_arguments.h"
#include "module_text.h"
#include "sim_facts.h"
#include "sim_module.h"

namespace {

constexpr int kTriggerTypes = 3;
constexpr uint8_t kSuperioUnitSeconds = 0x80;  // register 0x72, bit 7: seconds, else minutes

std::string yesNo(bool value) {
  return value ? "yes" : "no";
}

template <typename T>
nlohmann::json listOf(const T* values, int count) {
  nlohmann::json list = nlohmann::json::array();
  for (int i = 0; i < count; ++i) {
    if constexpr (std::is_same_v<T, float>) {
      list.push_back(output_JsonFloat(values[i]));
    } else {
      list.push_back(values[i]);
    }
  }
  return list;
}

void addOutputs(CLI::App& get, const Options& options) {
  auto* dout = get.add_subcommand("do", "The digital outputs a module holds, as last written");
  auto args = std::make_shared<ModuleArgs>();
  simmodule_AddAddress(*dout, *args);
  dout->callback([&options, args] {
    const SimModule module = simmodule_Find(*args);
    Channels channels;
    uint32_t outputs = 0;
    if (module.parallel) {
      facts_ParallelChannels(module.address, &channels);
      outputs = brixsim_GetOutputs(module.address);
    } else {
      simmodule_RequireKind(module, {BRIXSIM_MODULE_DIGITAL}, "sim get do");
      channels.outputs = module.state.outputCount;
      outputs = module.state.outputs;
    }
    std::ostringstream text;
    text << module.target << " outputs " << output_Digital(outputs, channels.outputs) << "\n";
    if (channels.outputs > 0) {
      text << "bits 0.." << channels.outputs - 1 << " " << output_Bits(outputs, channels.outputs)
           << "\n";
    }
    output_Print(options,
                 {{"address", args->address},
                  {"module", simmodule_Placement(module)},
                  {"outputs", outputs},
                  {"channels", channels.outputs}},
                 text.str());
  });
}

// The fields and lines of a module's kind: digital values, analog values or counters.
void describeKind(const BrixSimModuleState& state, nlohmann::json& json, std::ostringstream& text) {
  switch (state.kind) {
    case BRIXSIM_MODULE_DIGITAL:
      json["inputs"] = state.inputs;
      json["outputs"] = state.outputs;
      json["latchedOn"] = state.latchedOn;
      json["latchedOff"] = state.latchedOff;
      json["inputCounts"] = listOf(state.inputCounts, state.inputCount);
      text << "inputs  " << output_Digital(state.inputs, state.inputCount) << "\noutputs "
           << output_Digital(state.outputs, state.outputCount) << "\nlatched on "
           << output_Digital(state.latchedOn, state.inputCount) << ", off "
           << output_Digital(state.latchedOff, state.inputCount) << "\ninput counts";
      for (int i = 0; i < state.inputCount; ++i) text << " " << state.inputCounts[i];
      text << "\n";
      return;
    case BRIXSIM_MODULE_COUNTER: {
      const int count = std::min<int>(state.inputCount, kCounters);
      json["counters"] = listOf(state.counters, count);
      nlohmann::json overflow = nlohmann::json::array();
      for (int i = 0; i < count; ++i) {
        overflow.push_back(state.overflow[i] != 0);
        text << "counter " << i << ": " << state.counters[i]
             << (state.overflow[i] != 0 ? " (overflow)" : "") << "\n";
      }
      json["overflow"] = overflow;
      return;
    }
    default: {
      const bool input = state.kind == BRIXSIM_MODULE_ANALOG_INPUT;
      const int count = input ? state.inputCount : state.outputCount;
      json["analog"] = listOf(state.analog, count);
      for (int i = 0; i < count; ++i) text << "channel " << i << ": " << state.analog[i] << "\n";
      return;
    }
  }
}

void addModule(CLI::App& get, const Options& options) {
  auto* command = get.add_subcommand("module", "The whole state of an SX or remote module");
  auto args = std::make_shared<ModuleArgs>();
  simmodule_AddAddress(*command, *args);
  command->callback([&options, args] {
    const SimModule module = simmodule_FindSerial(*args, "sim get module");
    const BrixSimModuleState& state = module.state;
    nlohmann::json json = {{"address", args->address},
                           {"com", module.com},
                           {"module", simmodule_Placement(module)},
                           {"kind", brixsim_ModuleKindName(state.kind)},
                           {"inputCount", state.inputCount},
                           {"outputCount", state.outputCount},
                           {"checksum", state.checksum != 0},
                           {"baudRate", state.baudRate},
                           {"commands", state.commands}};
    std::ostringstream text;
    text << std::fixed << std::setprecision(3) << module.target << ": "
         << (module.com == 0 ? "SX module, " : "") << moduletext_Channels(json) << ", "
         << state.baudRate << " baud" << (state.checksum != 0 ? ", checksum" : "") << ", "
         << output_Count(state.commands, "command") << " received\n";
    describeKind(state, json, text);
    output_Print(options, json, text.str());
  });
}

void addMemory(CLI::App& get, const Options& options) {
  auto* command =
      get.add_subcommand("mem", "Bytes of a memory straight from its model (no bus access)");
  auto args = std::make_shared<MemoryArgs>();
  memoryargs_AddRange(*command, *args, "Bytes to show (default: to the end)");
  command->callback([&options, args] {
    const uint32_t type = memoryargs_Type(args->memory);
    const MemoryRange range = memoryargs_Range(type, *args);
    if (!memoryargs_Fits(range.size, range.address, range.length)) {
      throw CommandFailure(output_Count(range.length, "byte") + " at " +
                           output_Address(range.address) + " do not fit the " + args->memory +
                           " of " + output_Count(range.size, "byte"));
    }
    const int model = type == kSram ? BRIXSIM_MEMORY_SRAM : BRIXSIM_MEMORY_EEPROM;
    std::vector<uint8_t> bytes(range.length);
    if (brixsim_PeekMemory(model, range.address, bytes.data(), range.length) != 1) {
      throw CommandFailure("the virtual controller has no " + args->memory + " to read");
    }
    hexdump_Print(options, args->memory, range.address, bytes, !args->all);
  });
}

void addWatchdogs(CLI::App& get, const Options& options) {
  get.add_subcommand("wdt", "Both watchdog models: registers, countdowns, refreshes")
      ->callback([&options] {
        BrixSimWatchdogState state{};
        brixsim_GetWatchdogState(&state);
        std::ostringstream text;
        text << "board:   register " << output_Address(state.boardRegister) << ", running "
             << yesNo(state.boardRunning != 0) << ", " << state.boardRemaining << " ms left, "
             << output_Count(state.boardRefreshes, "refresh", "refreshes") << "\n"
             << "superio: timeout " << static_cast<int>(state.superioTimeout) << " "
             << ((state.superioConfig & kSuperioUnitSeconds) != 0 ? "s" : "min") << ", running "
             << yesNo(state.superioRunning != 0) << ", " << state.superioRemaining << " ms left, "
             << output_Count(state.superioRefreshes, "refresh", "refreshes") << " (control "
             << output_Address(state.superioControl) << ", config "
             << output_Address(state.superioConfig) << ", configuration mode "
             << yesNo(state.superioConfigMode != 0) << ")\n"
             << "watchdog kernel requests " << state.oemRequests << "\n";
        output_Print(options,
                     {{"board",
                       {{"register", state.boardRegister},
                        {"running", state.boardRunning != 0},
                        {"remainingMs", state.boardRemaining},
                        {"refreshes", state.boardRefreshes}}},
                      {"superio",
                       {{"configMode", state.superioConfigMode != 0},
                        {"control", state.superioControl},
                        {"config", state.superioConfig},
                        {"timeout", state.superioTimeout},
                        {"running", state.superioRunning != 0},
                        {"remainingMs", state.superioRemaining},
                        {"refreshes", state.superioRefreshes}}},
                      {"oemRequests", state.oemRequests}},
                     text.str());
      });
}

std::string rebootCause(uint32_t cause) {
  switch (cause) {
    case BRIXSIM_REBOOT_NONE:
      return "none";
    case BRIXSIM_REBOOT_BOARD_WATCHDOG:
      return "board_watchdog";
    case BRIXSIM_REBOOT_SUPERIO_WATCHDOG:
      return "superio_watchdog";
    case BRIXSIM_REBOOT_REQUEST:
      return "request";
    default:
      return "unknown";
  }
}

void addReboots(CLI::App& get, const Options& options) {
  get.add_subcommand("reboots", "The reboots of the controller and their last cause")
      ->callback([&options] {
        BrixSimRebootRecord record{};
        brixsim_GetRebootRecord(&record);
        const uint64_t now = brixsim_Now();
        std::ostringstream text;
        text << output_Count(record.count, "reboot");
        if (record.count > 0) {
          text << ", the last by " << rebootCause(record.lastCause) << " at " << record.lastTime
               << " ms";
        }
        text << "; the controller's clock is at " << now << " ms\n";
        output_Print(options,
                     {{"count", record.count},
                      {"lastCause", rebootCause(record.lastCause)},
                      {"lastTimeMs", record.lastTime},
                      {"nowMs", now}},
                     text.str());
      });
}

void addInterrupts(CLI::App& get, const Options& options) {
  get.add_subcommand("irq", "The interrupt latches and the counts of every slot")
      ->callback([&options] {
        BrixSimInterruptState state{};
        brixsim_GetInterruptState(&state);
        std::ostringstream text;
        text << "pending by type:";
        for (int type = 0; type < kTriggerTypes; ++type) {
          text << " " << output_Address(state.pending[type]);
        }
        text << "; armed " << output_Address(state.armed) << "\nslot  raised  delivered  cleared\n";
        for (int slot = 0; slot < kSlotCount; ++slot) {
          text << slot << "     " << state.raised[slot] << "       " << state.delivered[slot]
               << "          " << state.cleared[slot] << "\n";
        }
        output_Print(options,
                     {{"pending", listOf(state.pending, kTriggerTypes)},
                      {"armed", state.armed},
                      {"raised", listOf(state.raised, kSlotCount)},
                      {"delivered", listOf(state.delivered, kSlotCount)},
                      {"cleared", listOf(state.cleared, kSlotCount)}},
                     text.str());
      });
}

void addBackplane(CLI::App& get, const Options& options) {
  get.add_subcommand("backplane", "Backplane registers the bus cannot read back")
      ->callback([&options] {
        BrixSimBackplaneState state{};
        brixsim_GetBackplaneState(&state);
        std::ostringstream text;
        text << "slot select 0x7002  " << output_Address(state.slotSelect)
             << "\nretrigger   0x7006  " << output_Address(state.retrigger)
             << "\nDIP write   0x7001  " << output_Address(state.dipWrite)
             << "\nenable      0x7008  " << output_Address(state.enable[0]) << ", 0x700A "
             << output_Address(state.enable[1]) << ", 0x700C " << output_Address(state.enable[2])
             << "\nmask        0x7022  " << output_Address(state.mask)
             << "\nend of interrupt writes " << state.eoiCount << "\n";
        output_Print(options,
                     {{"slotSelect", state.slotSelect},
                      {"retrigger", state.retrigger},
                      {"dipWrite", state.dipWrite},
                      {"enable", listOf(state.enable, kTriggerTypes)},
                      {"mask", state.mask},
                      {"eoiCount", state.eoiCount}},
                     text.str());
      });
}

}  // namespace

void commands_AddSimGet(CLI::App& sim, const Options& options) {
  auto* get = sim.add_subcommand(
      "get", "Read the state of the virtual controller's models (brix --attach: a served one)");
  get->require_subcommand(1);
  addOutputs(*get, options);
  addModule(*get, options);
  addMemory(*get, options);
  addWatchdogs(*get, options);
  addReboots(*get, options);
  addInterrupts(*get, options);
  addBackplane(*get, options);
}
