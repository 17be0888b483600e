// brix sim get: the state of the virtual controller's models as they hold it, beside what the
// public API shows: outputs as modules latch them, a serial module's whole state, memory bytes
// straight from the model, watchdog countdowns, reboots, interrupt latches, backplane registers.
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "BrixSDK_CE.h"
#include "BrixSim.h"
#include "commands.h"
#include "controller_view.h"
#include "hex_dump.h"
#include "memory_arguments.h"
#include "module_text.h"
#include "sim_facts.h"
#include "sim_module.h"

namespace {

std::string yesNo(bool value) {
  return value ? "yes" : "no";
}

// Brings two kinds of module to one form, an output word and a channel count, and prints both the
// same way from there on.
void addOutputs(CLI::App& get, const Options& options) {
  auto* dout = get.add_subcommand("do", "The digital outputs a module holds, as last written");
  auto args = std::make_shared<ModuleArgs>();
  simmodule_AddAddress(*dout, *args);
  dout->callback([&options, args] {
    const SimModule module = simmodule_Find(*args);
    Channels channels;
    uint32_t outputs = 0;
    // For a parallel module the channel count and the outputs are asked for by address. For the
    // others both are already in the state that simmodule_Find returned, so no second call is
    // made.
    if (module.parallel) {
      facts_ParallelChannels(module.address, &channels);
      outputs = brixsim_GetOutputs(module.address);
    } else {
      // Has to come before the state is read as digital: the output word means something only for
      // this kind.
      simmodule_RequireKind(module, {BRIXSIM_MODULE_DIGITAL}, "sim get do");
      channels.outputs = module.state.outputCount;
      outputs = module.state.outputs;
    }
    std::ostringstream text;
    text << module.target << " outputs " << output_Digital(outputs, channels.outputs) << "\n";
    // With 8 outputs the label reads "bits 0..7". With none it would read "bits 0..-1", so the
    // line is left out.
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

// The lines of a module's kind: digital values, analog values or counters.
void describeKind(const BrixSimModuleState& state, std::ostringstream& text) {
  switch (state.kind) {
    case BRIXSIM_MODULE_DIGITAL:
      text << "inputs  " << output_Digital(state.inputs, state.inputCount) << "\noutputs "
           << output_Digital(state.outputs, state.outputCount) << "\nlatched on "
           << output_Digital(state.latchedOn, state.inputCount) << ", off "
           << output_Digital(state.latchedOff, state.inputCount) << "\ninput counts";
      for (int i = 0; i < state.inputCount; ++i) text << " " << state.inputCounts[i];
      text << "\n";
      return;
    case BRIXSIM_MODULE_COUNTER:
      for (int i = 0; i < std::min<int>(state.inputCount, BRIXSIM_MODULE_COUNTERS); ++i) {
        text << "counter " << i << ": " << state.counters[i]
             << (state.overflow[i] != 0 ? " (overflow)" : "") << "\n";
      }
      return;
    default: {
      const bool input = state.kind == BRIXSIM_MODULE_ANALOG_INPUT;
      const int count = input ? state.inputCount : state.outputCount;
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
    const nlohmann::json json = view_Module(module.com, module.address);
    std::ostringstream text;
    text << std::fixed << std::setprecision(3) << module.target << ": "
         << (module.com == 0 ? "SX module, " : "") << moduletext_Channels(json) << ", "
         << state.baudRate << " baud" << (state.checksum != 0 ? ", checksum" : "") << ", "
         << output_Count(state.commands, "command") << " received";
    const std::string fault = json.value("fault", "none");
    text << (fault == "none" ? "" : ", fault " + fault) << "\n";
    describeKind(state, text);
    output_Print(options, json, text.str());
  });
}

// Works in a fixed order: find the memory's type, settle the range with its default length, check
// it, and only then read.
void addMemory(CLI::App& get, const Options& options) {
  auto* command =
      get.add_subcommand("mem", "Bytes of a memory straight from its model (no bus access)");
  auto args = std::make_shared<MemoryArgs>();
  memoryargs_AddRange(*command, *args, "Bytes to show (default: to the end)");
  command->callback([&options, args] {
    const uint32_t type = memoryargs_Type(args->memory);
    const MemoryRange range = memoryargs_Range(type, *args);
    // Comes before the buffer is allocated, so a length far beyond the memory ends in a message
    // and not in a huge allocation.
    if (!memoryargs_Fits(range.size, range.address, range.length)) {
      throw CommandFailure(output_Count(range.length, "byte") + " at " +
                           output_Address(range.address) + " do not fit the " + args->memory +
                           " of " + output_Count(range.size, "byte"));
    }
    // The library and the simulator number the memories differently, so the type is translated for
    // the peek. Anything other than kSram is read as the EEPROM.
    const int model = type == kSram ? BRIXSIM_MEMORY_SRAM : BRIXSIM_MEMORY_EEPROM;
    std::vector<uint8_t> bytes(range.length);
    // The buffer holds exactly range.length bytes, the same length that is passed here. Any result
    // but 1 is reported as a memory the controller does not have.
    if (brixsim_PeekMemory(model, range.address, bytes.data(), range.length) != 1) {
      throw CommandFailure("the virtual controller has no " + args->memory + " to read");
    }
    hexdump_Print(options, args->memory, range.address, bytes, !args->all);
  });
}

void addWatchdogs(CLI::App& get, const Options& options) {
  get.add_subcommand("wdt", "Both watchdog models: registers, countdowns, refreshes")
      ->callback([&options] {
        const nlohmann::json json = view_Watchdogs();
        const nlohmann::json& board = json["board"];
        const nlohmann::json& superio = json["superio"];
        std::ostringstream text;
        text << "board:   register " << output_Address(board["register"]) << ", running "
             << yesNo(board["running"]) << ", " << board["remainingMs"] << " ms left, "
             << output_Count(board["refreshes"], "refresh", "refreshes") << "\n"
             << "superio: timeout " << superio["timeout"] << " "
             << (view_SuperioCountsSeconds(superio["config"]) ? "s" : "min") << ", running "
             << yesNo(superio["running"]) << ", " << superio["remainingMs"] << " ms left, "
             << output_Count(superio["refreshes"], "refresh", "refreshes") << " (control "
             << output_Address(superio["control"]) << ", config "
             << output_Address(superio["config"]) << ", configuration mode "
             << yesNo(superio["configMode"]) << ")\n"
             << "watchdog kernel requests " << json["oemRequests"] << "\n";
        output_Print(options, json, text.str());
      });
}

void addReboots(CLI::App& get, const Options& options) {
  get.add_subcommand("reboots", "The reboots of the controller and their last cause")
      ->callback([&options] {
        nlohmann::json json = view_Reboots();
        json["nowMs"] = brixsim_Now();
        std::ostringstream text;
        text << output_Count(json["count"], "reboot");
        if (json["count"] > 0) {
          text << ", the last by " << json["lastCause"].get<std::string>() << " at "
               << json["lastTimeMs"] << " ms";
        }
        text << "; the controller's clock is at " << json["nowMs"] << " ms\n";
        output_Print(options, json, text.str());
      });
}

// The slots of an interrupt flag per trigger type as bytes, bit n = slot n.
std::string slotBits(const nlohmann::json& slots, const char* flag, int type) {
  uint32_t bits = 0;
  for (const nlohmann::json& slot : slots) {
    const bool on = type < 0 ? slot[flag].get<bool>() : slot[flag][type].get<bool>();
    if (on) bits |= 1u << slot["slot"].get<int>();
  }
  return output_Address(bits);
}

void addInterrupts(CLI::App& get, const Options& options) {
  get.add_subcommand("irq", "The interrupt latches and the counts of every slot")
      ->callback([&options] {
        const nlohmann::json slots = view_Interrupts();
        std::ostringstream text;
        text << "pending by type:";
        for (int type = 0; type < BRIXSIM_TRIGGER_TYPES; ++type) {
          text << " " << slotBits(slots, "pending", type);
        }
        text << "; armed " << slotBits(slots, "armed", -1)
             << "\nslot  raised  delivered  cleared\n";
        for (const nlohmann::json& slot : slots) {
          text << slot["slot"] << "     " << slot["raised"] << "       " << slot["delivered"]
               << "          " << slot["cleared"] << "\n";
        }
        output_Print(options, {{"slots", slots}}, text.str());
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
             << "\nDIP write   0x7001  " << output_Address(state.dipWrite) << "\nenable      ";
        // One enable register per trigger type, at every second port from 0x7008.
        for (int type = 0; type < BRIXSIM_TRIGGER_TYPES; ++type) {
          text << (type == 0 ? "" : ", ") << output_Address(0x7008 + 2 * type)
               << (type == 0 ? "  " : " ") << output_Address(state.enable[type]);
        }
        text << "\nmask        0x7022  " << output_Address(state.mask)
             << "\nend of interrupt writes " << state.eoiCount << "\n";
        output_Print(
            options,
            {{"slotSelect", state.slotSelect},
             {"retrigger", state.retrigger},
             {"dipWrite", state.dipWrite},
             {"enable", std::vector<uint8_t>(state.enable, state.enable + BRIXSIM_TRIGGER_TYPES)},
             {"mask", state.mask},
             {"eoiCount", state.eoiCount}},
            text.str());
      });
}

}  // namespace

// Each helper hangs one subcommand under get and binds its callback; nothing is read from the
// models until the parser runs that callback. All of them keep a reference to options, which must
// therefore outlive the parse.
void commands_AddSimGet(CLI::App& sim, const Options& options) {
  auto* get = sim.add_subcommand(
      "get", "Read the state of the virtual controller's models (brix --attach: a served one)");
  // Exactly one of the subcommands below has to be named; "brix sim get" alone is a usage error.
  get->require_subcommand(1);
  addOutputs(*get, options);
  addModule(*get, options);
  addMemory(*get, options);
  addWatchdogs(*get, options);
  addReboots(*get, options);
  addInterrupts(*get, options);
  addBackplane(*get, options);
}
