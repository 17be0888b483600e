// brix di / brix do: digital inputs and outputs of parallel-bus modules. The channel counts
// default to the module's own (from the module catalogue by its identification byte).
#include <optional>
#include <sstream>
#include <string>

#include "BrixSDK_CE.h"
#include "arguments.h"
#include "catalog_facts.h"
#include "commands.h"
#include "parallel_outputs.h"
#include "sim_facts.h"

namespace {

// The module's channels; refuses an empty slot and an SX module (brix io reaches those).
Channels moduleChannels(int slot) {
  // One facts_Slot call serves both refusals and the counts, so the slot is probed once. A module
  // the catalogue does not know passes, with kMaxChannels for inputs and outputs alike.
  const SlotFacts facts = facts_Slot(slot);
  if (facts.holds == SlotHolds::kNothing) {
    throw CommandFailure("slot " + std::to_string(slot) + " is empty");
  }
  if (facts.holds == SlotHolds::kSxModule) {
    throw CommandFailure("slot " + std::to_string(slot) +
                         " holds an SX module: use brix io di|do " + std::to_string(slot));
  }
  return facts.channels;
}

void printValue(const Options& options, const char* what, int slot, uint32_t value, int count,
                nlohmann::json extra = nlohmann::json::object()) {
  std::ostringstream text;
  text << "slot " << slot << " " << what << " " << output_Digital(value, count) << "\n";
  // Without this test a count of 0 would print the range "bits 0..-1".
  if (count > 0) text << "bits 0.." << count - 1 << " " << output_Bits(value, count) << "\n";
  nlohmann::json json = {{"slot", slot}, {what, value}, {"channels", count}};
  json.update(extra);
  output_Print(options, json, text.str());
}

void addSlot(CLI::App& command, int& slot) {
  command.add_option("slot", slot, "Slot 0..7")
      ->required()
      ->transform(kNumberRule)
      ->check(CLI::Range(0, KOR_SLOT_COUNT - 1));
}

void addDi(CLI::App& app, const Options& options) {
  auto* di = app.add_subcommand("di", "Read the digital inputs of a parallel-bus module");
  // The callback runs during parsing, after addDi has returned, so the values CLI11 writes into
  // live on the heap and the lambda's copies of the pointers keep them alive. options is held by
  // reference and must still exist then.
  auto slot = std::make_shared<int>(0);
  auto channels = std::make_shared<int>(kMaxChannels);
  addSlot(*di, *slot);
  auto* given = arguments_AddChannelCount(*di, "-c,--channels", *channels,
                                          "Input channels (default: the module's)");
  di->callback([&options, slot, channels, given] {
    const Channels known = moduleChannels(*slot);
    // The option's own count tells a typed -c 32 from the untouched default of 32. moduleChannels
    // runs either way, so -c does not get past an empty slot or an SX module.
    const int count = given->count() > 0 ? *channels : known.inputs;
    printValue(options, "inputs", *slot, _kor_ReadDI(*slot, count), count);
  });
}

void addDo(CLI::App& app, const Options& options) {
  auto* dout = app.add_subcommand("do",
                                  "Write (or show) the digital outputs of a parallel-bus "
                                  "module");
  struct Args {
    int slot = 0;
    int channels = kMaxChannels;
    std::string value;
    // -1 means no bit was asked for; the range check of --bit applies to typed values, so this
    // default does not trip it.
    int bit = -1;
    int state = 1;
  };
  auto args = std::make_shared<Args>();
  addSlot(*dout, args->slot);
  dout->add_option("value", args->value, "Value for all outputs (decimal or 0x hex)");
  auto* given =
      arguments_AddChannelCount(*dout, "-c,--channels", args->channels,
                                "Output channels: 4..8, 16 or 32 (default: the module's)");
  arguments_AddBitOptions(*dout, args->bit, args->state);
  dout->callback([&options, args, given] {
    const Channels known = moduleChannels(args->slot);
    const int count = given->count() > 0 ? args->channels : known.outputs;
    // Every argument is checked before anything is written.
    if (args->bit >= 0) arguments_RequireBitFits(args->bit, count);
    // An empty string means no value was typed. The width is checked before the write, so 0x1FF
    // for 8 outputs stops here; a refused channel count shows up as a 0 from _kor_WriteDO.
    if (!args->value.empty()) {
      const uint32_t value = arguments_Number(args->value);
      arguments_RequireFits(value, count);
      if (_kor_WriteDO(args->slot, count, value) == 0) {
        throw CommandFailure("write refused: channels must be 4..8, 16 or 32, not " +
                             std::to_string(count));
      }
    }
    // Runs after the whole-value write, so a value and --bit given together are applied in that
    // order.
    if (args->bit >= 0 && _kor_WriteDOBit(args->slot, count, args->bit, args->state) == 0) {
      throw CommandFailure(
          "bit write refused: channels must be 4..8, 16 or 32 and the bit "
          "below them");
    }
    nlohmann::json latched = nlohmann::json::object();
    // The latched key joins the JSON only when facts_LatchedOutputs returns a value.
    const std::optional<uint32_t> held = facts_LatchedOutputs(args->slot);
    if (held) latched["latched"] = *held;
    const bool wrote = !args->value.empty() || args->bit >= 0;
    // The outputs are read after any write, and with neither a value nor --bit the command only
    // shows them.
    const uint32_t shown =
        paralleloutputs_Shown(args->slot, count, wrote, _kor_ReadDO(args->slot, count));
    printValue(options, "outputs", args->slot, shown, count, latched);
  });
}

}  // namespace

void commands_AddDigitalIo(CLI::App& app, const Options& options) {
  addDi(app, options);
  addDo(app, options);
}
