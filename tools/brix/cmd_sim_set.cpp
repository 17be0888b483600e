// brix sim set: what the outside world feeds the virtual controller, for scripts and for a
// person at a second terminal: module inputs, analog readings, counters, faults, the backplane's
// switches and ports, interrupts, the EEPROM and the serial-number chip. On a served controller
// (--attach) every attached program sees the change; in-process it lasts for this run of brix.
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "BrixSim.h"
#include "arguments.h"
#include "commands.h"
#include "controller_view.h"
#include "json_dump.h"
#include "sim_facts.h"
#include "sim_module.h"

namespace {

// Adds the FAULT argument, one of the names of list (BRIXSIM_NAMES_...; the help lists them).
void addFault(CLI::App& command, std::string& value, int list) {
  command.add_option("fault", value, "The fault")
      ->required()
      ->check(CLI::IsMember(view_Names(list)));
}

// The value of a name that CLI::IsMember has let through.
int faultValue(int list, const std::string& name) {
  const int value = brixsim_NameValue(list, name.c_str());
  if (value < 0) throw UsageError("'" + name + "' is not one of the choices");
  return value;
}

// Prints a change; in text, a change to this run's own controller says that it ends with brix.
void printChange(const Options& options, const nlohmann::json& json, const std::string& text) {
  // An empty served name means that the change goes away with this process. The note is appended
  // to the text form alone, and directly after it, so text has to end with its own newline.
  const char* note = facts_ServedName().empty()
                         ? "(on this run's virtual controller, which ends with brix: brix --attach "
                           "NAME changes a served one)\n"
                         : "";
  output_Print(options, json, text + note);
}

// Re-reads a serial module after a change, so that the report shows what the model holds.
BrixSimModuleState stateAfter(const SimModule& module) {
  // Zero-initialised, so a field that the call leaves unwritten reads as 0 and not as stack
  // garbage.
  BrixSimModuleState state{};
  brixsim_ModuleGetState(module.com, module.address, &state);
  return state;
}

// Sets the whole input word at once: an input whose bit is 0 in the value is switched off. Value 5
// turns on inputs 0 and 2 and turns off the others.
void addInputs(CLI::App& set, const Options& options) {
  auto* di = set.add_subcommand(
      "di", "Digital inputs of a module: parallel-bus or SX in a slot, or a remote one");
  struct Args {
    ModuleArgs module;
    std::string value;
  };
  // The parser writes into this object through references taken below, and the callback runs later
  // still. The callback's copy of the shared_ptr keeps the object alive until then; the other
  // subcommands in this file use the same pattern.
  auto args = std::make_shared<Args>();
  simmodule_AddAddress(*di, args->module);
  di->add_option("value", args->value, "Inputs that are on, bit n = input n")->required();
  di->callback([&options, args] {
    const uint32_t value = arguments_Number(args->value);
    const SimModule module = simmodule_Find(args->module);
    Channels channels;
    // A parallel-bus module is set by its address alone, while a serial one needs its COM line
    // too. The two kinds also take their channel count from different places, which is why the
    // range check stands in both branches.
    if (module.parallel) {
      facts_ParallelChannels(module.address, &channels);
      // Bit n is input n, so a module with 8 inputs has channels for values up to 0xFF. The check
      // comes before the setter so that a refused value leaves the inputs as they were.
      arguments_RequireFits(value, channels.inputs, "inputs");
      brixsim_SetInputs(module.address, value);
    } else {
      // A serial address can also belong to an analog or counter module, whose inputCount does not
      // count digital inputs, so the kind is checked before that count is used.
      simmodule_RequireKind(module, {BRIXSIM_MODULE_DIGITAL}, "sim set di");
      channels.inputs = module.state.inputCount;
      arguments_RequireFits(value, channels.inputs, "inputs");
      brixsim_ModuleSetInputs(module.com, module.address, value);
    }
    // Serial modules report what the model holds after the change; a parallel module reports the
    // value just written, because stateAfter reads by COM line and address.
    const uint32_t inputs = module.parallel ? value : stateAfter(module).inputs;
    printChange(options,
                {{"address", args->module.address},
                 {"module", simmodule_Placement(module)},
                 {"inputs", inputs},
                 {"channels", channels.inputs}},
                module.target + " inputs " + output_Digital(inputs, channels.inputs) + "\n");
  });
}

void addAnalog(CLI::App& set, const Options& options) {
  auto* ai = set.add_subcommand(
      "ai",
      "An analog input reading (outside -10..10 it reads as out of range), or the value "
      "an analog output module holds");
  struct Args {
    ModuleArgs module;
    int channel = 0;
    std::string value;
  };
  auto args = std::make_shared<Args>();
  simmodule_AddAddress(*ai, args->module);
  ai->add_option("channel", args->channel, "Channel 0..31")->required()->transform(kNumberRule);
  ai->add_option("value", args->value, "The value, a decimal number")->required();
  ai->callback([&options, args] {
    const float value = arguments_Float(args->value);
    const SimModule module = simmodule_FindSerial(args->module, "sim set ai");
    simmodule_RequireKind(module, {BRIXSIM_MODULE_ANALOG_INPUT, BRIXSIM_MODULE_ANALOG_OUTPUT},
                          "sim set ai");
    const bool input = module.state.kind == BRIXSIM_MODULE_ANALOG_INPUT;
    simmodule_RequireChannel(module, args->channel,
                             input ? module.state.inputCount : module.state.outputCount, "channel");
    brixsim_ModuleSetAnalog(module.com, module.address, args->channel, value);
    const float held = stateAfter(module).analog[args->channel];
    std::ostringstream text;
    text << module.target << " channel " << args->channel << " " << std::fixed
         << std::setprecision(3) << held << "\n";
    printChange(options,
                {{"address", args->module.address},
                 {"channel", args->channel},
                 {"value", jsondump_Float(held)}},
                text.str());
  });
}

void addCounter(CLI::App& set, const Options& options) {
  auto* cnt = set.add_subcommand("cnt", "A counter of a counter module, and its overflow flag");
  struct Args {
    ModuleArgs module;
    int counter = 0;
    std::string value;
    bool overflow = false;
  };
  auto args = std::make_shared<Args>();
  simmodule_AddAddress(*cnt, args->module);
  cnt->add_option("counter", args->counter, "Counter 0..7")->required()->transform(kNumberRule);
  cnt->add_option("value", args->value, "The count")->required();
  cnt->add_flag("--overflow", args->overflow, "Set the counter's overflow flag (else clear it)");
  cnt->callback([&options, args] {
    const uint32_t value = arguments_Number(args->value);
    const SimModule module = simmodule_FindSerial(args->module, "sim set cnt");
    simmodule_RequireKind(module, {BRIXSIM_MODULE_COUNTER}, "sim set cnt");
    simmodule_RequireChannel(module, args->counter,
                             std::min<int>(module.state.inputCount, BRIXSIM_MODULE_COUNTERS),
                             "counter");
    brixsim_ModuleSetCounter(module.com, module.address, args->counter, value,
                             args->overflow ? 1 : 0);
    const BrixSimModuleState state = stateAfter(module);
    const bool overflow = state.overflow[args->counter] != 0;
    printChange(options,
                {{"address", args->module.address},
                 {"counter", args->counter},
                 {"value", state.counters[args->counter]},
                 {"overflow", overflow}},
                module.target + " counter " + std::to_string(args->counter) + " " +
                    std::to_string(state.counters[args->counter]) +
                    (overflow ? " (overflow)" : "") + "\n");
  });
}

void addModuleFault(CLI::App& set, const Options& options) {
  auto* fault = set.add_subcommand("fault", "The fault an SX or remote module shows in replies");
  struct Args {
    ModuleArgs module;
    std::string fault;
  };
  auto args = std::make_shared<Args>();
  simmodule_AddAddress(*fault, args->module);
  addFault(*fault, args->fault, BRIXSIM_NAMES_MODULE_FAULT);
  fault->callback([&options, args] {
    const SimModule module = simmodule_FindSerial(args->module, "sim set fault");
    brixsim_ModuleSetFault(module.com, module.address,
                           faultValue(BRIXSIM_NAMES_MODULE_FAULT, args->fault));
    printChange(options, {{"address", args->module.address}, {"fault", args->fault}},
                module.target + " fault " + args->fault + "\n");
  });
}

// A backplane register or switch that takes one number.
struct Register {
  const char* name;
  const char* help;
  // Inclusive upper limit, enforced by the parser before set runs. The setters that narrow to
  // uint8_t depend on it: without the limit, 0x1FF would silently become 0xFF.
  uint32_t max;
  const char* key;              // the JSON field, as brix info names it where it shows it
  // A plain function pointer is enough because the lambdas in the table capture nothing. A setter
  // that returns false makes addRegister fail with the simulator's last error text.
  bool (*set)(uint32_t value);  // false when the model refused the value
};

// One subcommand is made from each row, in this order. The callbacks keep references to the rows,
// so the table needs static storage and must not become a local variable.
const Register kRegisters[] = {
    {"dip", "The DIP switches that are on, bit n = switch n (0..0xFF)", 0xFF, "dipSwitch",
     [](uint32_t v) {
       brixsim_SetDipSwitch(static_cast<uint8_t>(v));
       return true;
     }},
    {"rotary", "The rotary switch's position (0..15)", 15, "rotarySwitch",
     [](uint32_t v) { return brixsim_SetRotarySwitch(static_cast<int>(v)) == 1; }},
    {"battery", "The battery status port 0x700E: bit 1, bit 2 set for a weak battery 1, 2", 0xFF,
     "batteryPort",
     [](uint32_t v) {
       brixsim_SetBatteryPort(static_cast<uint8_t>(v));
       return true;
     }},
    {"slot-code", "The slot code, port 0x7023 bits 0..2 (0..7)", 7, "slotCode",
     [](uint32_t v) {
       // The limit of 7 is binary 111, the three bits that the port gives to the slot code.
       brixsim_SetSlotCode(static_cast<uint8_t>(v));
       return true;
     }},
    {"version", "The backplane version byte, port 0x7000 (0..0xFF)", 0xFF, "backplaneVersion",
     [](uint32_t v) {
       brixsim_SetBackplaneVersion(static_cast<uint8_t>(v));
       return true;
     }},
};

void addRegister(CLI::App& set, const Options& options, const Register& target) {
  auto* command = set.add_subcommand(target.name, target.help);
  auto value = std::make_shared<uint32_t>(0);
  command->add_option("value", *value, "The value")
      ->required()
      ->transform(kNumberRule)
      ->check(CLI::Range(0u, target.max));
  // Captures the row by reference, which works because the table lives as long as the program, but
  // captures the number through a shared_ptr because this function's local variable does not.
  command->callback([&options, &target, value] {
    // Failing here, ahead of the print, keeps a refused value from being reported as set. On
    // success JSON carries the plain number and text carries it as output_Address formats it.
    if (!target.set(*value)) throw CommandFailure(brixsim_LastError());
    printChange(options, {{target.key, *value}},
                std::string(target.name) + " " + output_Address(*value) + "\n");
  });
}

// A chip's fault as the state document holds it after the change: {"faults": {chip: name}}.
nlohmann::json faultEcho(const char* chip) {
  return {{"faults", {{chip, view_ChipFaults()[chip]}}}};
}

void addEepromFault(CLI::App& set, const Options& options) {
  auto* command = set.add_subcommand("eeprom-fault", "The EEPROM's fault (until the next reset)");
  auto fault = std::make_shared<std::string>();
  addFault(*command, *fault, BRIXSIM_NAMES_EEPROM_FAULT);
  command->callback([&options, fault] {
    brixsim_SetEepromFault(faultValue(BRIXSIM_NAMES_EEPROM_FAULT, *fault));
    printChange(options, faultEcho("eeprom"), "eeprom fault " + *fault + "\n");
  });
}

void addSerialNumber(CLI::App& set, const Options& options) {
  auto* command = set.add_subcommand("serial-number",
                                     "The serial-number chip's identity, as brix info shows it");
  auto id = std::make_shared<std::string>();
  command->add_option("id", *id, "16 hex digits, or the first 14 with the CRC byte computed")
      ->required();
  command->callback([&options, id] {
    // The parser accepts any text here and the simulator judges it, so the refusal is raised as a
    // UsageError: the argument was wrong, not the operation.
    if (brixsim_SetSerialNumber(id->c_str()) != 1) {
      throw UsageError("'" + *id +
                       "' is no serial number: 16 hex digits, or 14 with the CRC byte computed");
    }
    // Repeats the digits as typed. After a 14-digit id the computed CRC byte does not appear in
    // this report.
    printChange(options, {{"serialNumber", *id}}, "serial number " + *id + "\n");
  });
}

void addSerialNumberFault(CLI::App& set, const Options& options) {
  auto* command =
      set.add_subcommand("serial-number-fault", "The serial-number chip's fault and broken reads");
  auto fault = std::make_shared<std::string>();
  auto badReads = std::make_shared<uint32_t>(0);
  addFault(*command, *fault, BRIXSIM_NAMES_SERIAL_FAULT);
  command->add_option("--bad-crc", *badReads, "How many of the next reads carry a broken CRC")
      ->transform(kNumberRule);
  command->callback([&options, fault, badReads] {
    if (brixsim_SetSerialNumberFault(faultValue(BRIXSIM_NAMES_SERIAL_FAULT, *fault), *badReads) !=
        1) {
      throw CommandFailure(brixsim_LastError());
    }
    nlohmann::json echo = faultEcho("serialNumber");
    echo["badCrcReads"] = *badReads;
    printChange(options, echo,
                "serial number fault " + *fault + ", " + output_Count(*badReads, "broken read") +
                    " to come\n");
  });
}

}  // namespace

// The callbacks hold options by reference and run after this function returns, so the caller's
// object must outlive the parsing of the command line.
void commands_AddSimSet(CLI::App& sim, const Options& options) {
  auto* set = sim.add_subcommand(
      "set",
      "Set what the outside world feeds the virtual controller (brix --attach: a served one)");
  // Makes the parser insist on exactly one subcommand, so a bare "brix sim set" is a usage error
  // and not a silent no-op.
  set->require_subcommand(1);
  addInputs(*set, options);
  addAnalog(*set, options);
  addCounter(*set, options);
  addModuleFault(*set, options);
  // The loop variable must stay a reference: addRegister stores the address of what it is given,
  // and a copy made for one pass would be gone when the callback runs.
  for (const Register& target : kRegisters) addRegister(*set, options, target);
  commands_AddRaise(*set, "irq", options);
  addEepromFault(*set, options);
  addSerialNumber(*set, options);
  addSerialNumberFault(*set, options);
}
