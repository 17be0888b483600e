/*
 * Turns a named action with JSON arguments into one call of the simulator's interface. panel_Apply
 * looks the name up in a fixed table and runs its entry, which converts each argument through the
 * typed helpers before calling the simulator. A helper reports a bad argument by throwing, and
 * panel_Apply turns that into the returned text, so a bad argument stops the action before the
 * simulator is changed.
 */
#include "panel_actions.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>

#include "BrixSim.h"
#include "controller_view.h"

using nlohmann::json;

namespace {

// The integer argument name within low..high; throws, naming what is wrong, for a missing
// argument, another type or a value outside (which a narrowing cast would turn into another).
long long integer(const json& arguments, const char* name, long long low, long long high) {
  // at throws for a missing key; the library's exception derives from std::exception, so
  // panel_Apply catches it like the ones thrown here.
  const json& value = arguments.at(name);
  // Judges the JSON type, not the value: 2.0 is stored as floating point and refused, though it is
  // whole.
  if (!value.is_number_integer()) throw std::invalid_argument(std::string(name) + " is no integer");
  // An unsigned number above LLONG_MAX would read as a negative one.
  if (value.is_number_unsigned() && value.get<unsigned long long>() > LLONG_MAX) {
    throw std::out_of_range(std::string(name) + " out of range");
  }
  const long long number = value.get<long long>();
  if (number < low || number > high) throw std::out_of_range(std::string(name) + " out of range");
  return number;
}

int intArg(const json& arguments, const char* name) {
  return static_cast<int>(integer(arguments, name, INT_MIN, INT_MAX));
}

// Takes all 32 bits, up to 4294967295. A value of -1 is refused here, where the cast alone would
// set every bit.
uint32_t bitsArg(const json& arguments, const char* name) {
  return static_cast<uint32_t>(integer(arguments, name, 0, UINT32_MAX));
}

uint8_t byteArg(const json& arguments, const char* name) {
  return static_cast<uint8_t>(integer(arguments, name, 0, UINT8_MAX));
}

// A number that a float holds: a larger one would make the conversion undefined.
float floatArg(const json& arguments, const char* name) {
  const json& value = arguments.at(name);
  if (!value.is_number()) throw std::invalid_argument(std::string(name) + " is no number");
  const double number = value.get<double>();
  // Written as a negated comparison so that NaN, which compares false with everything, is refused
  // as well.
  if (!(std::fabs(number) <= FLT_MAX)) throw std::out_of_range(std::string(name) + " out of range");
  return static_cast<float>(number);
}

// The value of the argument name, one of the names of list (BRIXSIM_NAMES_...).
int namedArg(const json& arguments, const char* name, int list) {
  const json& value = arguments.at(name);
  // A value that is no string takes the same path as an unknown name: both give a negative number
  // and the error that lists the accepted names.
  const int number =
      value.is_string() ? brixsim_NameValue(list, value.get<std::string>().c_str()) : -1;
  if (number < 0) {
    std::string names;
    for (const std::string& known : view_Names(list)) names += (names.empty() ? "" : ", ") + known;
    throw std::invalid_argument(std::string(name) + " must be one of " + names);
  }
  return number;
}

using Action = std::function<bool(const json&)>;

// Built once, on the first call, which C++ keeps to one thread even when several arrive together.
// Afterwards the table is only read, so lookups need no lock.
const std::map<std::string, Action>& actions() {
  static const std::map<std::string, Action> table = {
      {"slot-inputs",
       [](const json& a) {
         // Only a result of 1 counts as success; any other makes panel_Apply ask the simulator for
         // its reason.
         return brixsim_SetInputs(intArg(a, "slot"), bitsArg(a, "inputs")) == 1;
       }},
      {"module-inputs",
       [](const json& a) {
         return brixsim_ModuleSetInputs(intArg(a, "com"), intArg(a, "address"),
                                        bitsArg(a, "inputs")) == 1;
       }},
      {"module-analog",
       [](const json& a) {
         return brixsim_ModuleSetAnalog(intArg(a, "com"), intArg(a, "address"),
                                        intArg(a, "channel"), floatArg(a, "value")) == 1;
       }},
      {"module-fault",
       [](const json& a) {
         return brixsim_ModuleSetFault(intArg(a, "com"), intArg(a, "address"),
                                       namedArg(a, "fault", BRIXSIM_NAMES_MODULE_FAULT)) == 1;
       }},
      {"interrupt",
       [](const json& a) {
         return brixsim_RaiseInterrupt(intArg(a, "slot"), intArg(a, "type")) == 1;
       }},
      {"dip-switch",
       [](const json& a) {
         // The call's outcome is not consulted, so this action can fail only through its argument:
         // 256 throws in byteArg, 255 goes through.
         brixsim_SetDipSwitch(byteArg(a, "value"));
         return true;
       }},
      {"battery",
       [](const json& a) {
         brixsim_SetBatteryPort(byteArg(a, "value"));
         return true;
       }},
      {"rotary-switch",
       [](const json& a) { return brixsim_SetRotarySwitch(intArg(a, "value")) == 1; }},
      {"eeprom-fault",
       [](const json& a) {
         return brixsim_SetEepromFault(namedArg(a, "fault", BRIXSIM_NAMES_EEPROM_FAULT)) == 1;
       }},
      {"serial-number-fault",
       [](const json& a) {
         // badCrcReads may be left out and then counts as 0; when present it must pass bitsArg
         // like any other argument.
         return brixsim_SetSerialNumberFault(
                    namedArg(a, "fault", BRIXSIM_NAMES_SERIAL_FAULT),
                    a.contains("badCrcReads") ? bitsArg(a, "badCrcReads") : 0) == 1;
       }},
  };
  return table;
}

}  // namespace

std::string panel_Apply(const std::string& action, const json& arguments) {
  const auto found = actions().find(action);
  if (found == actions().end()) return "unknown action " + action;
  try {
    // Checked before any entry runs, so the helpers can look up keys without each testing for an
    // array, a number or null.
    if (!arguments.is_object()) return "the arguments must be a JSON object";
    if (found->second(arguments)) return "";
    // Fetched right after the refusal, before another simulator call here could replace it. An
    // empty reason gets a general text, because an empty return value would mean success.
    const std::string reason = brixsim_LastError();
    return reason.empty() ? "the controller refused " + action : reason;
  } catch (const std::exception& error) {
    return std::string("bad arguments: ") + error.what();
  }
}
