// brix di / brix do: digital inputs and outputs of parallel-bus modules.
#include <sstream>
#include <string>

#include "BrixSDK_CE.h"
#include "BrixSim.h"
#include "arguments.h"
#include "commands.h"

namespace {

constexpr int kBitsShown = 32;

void printValue(const Options& options, const char* what, int slot, uint32_t value,
                nlohmann::json extra = nlohmann::json::object()) {
  std::ostringstream text;
  text << "slot " << slot << " " << what << " 0x" << output_Hex(value, 8) << "\n"
       << "bits 0..31 " << output_Bits(value, kBitsShown) << "\n";
  nlohmann::json json = {{"slot", slot}, {what, value}};
  json.update(extra);
  output_Print(options, json, text.str());
}

void addDi(CLI::App& app, const Options& options) {
  auto* di = app.add_subcommand("di", "Read the digital inputs of a parallel-bus module");
  auto slot = std::make_shared<int>(0);
  auto channels = std::make_shared<int>(32);
  di->add_option("slot", *slot, "Slot 0..7")->required()->check(CLI::Range(0, 7));
  di->add_option("-c,--channels", *channels, "Input channels of the module")
      ->check(CLI::Range(0, 32));
  di->callback([&options, slot, channels] {
    printValue(options, "inputs", *slot, _kor_ReadDI(*slot, *channels));
  });
}

void addDo(CLI::App& app, const Options& options) {
  auto* dout = app.add_subcommand("do",
                                  "Write (or show) the digital outputs of a parallel-bus "
                                  "module");
  struct Args {
    int slot = 0;
    int channels = 32;
    std::string value;
    int bit = -1;
    int state = 1;
  };
  auto args = std::make_shared<Args>();
  dout->add_option("slot", args->slot, "Slot 0..7")->required()->check(CLI::Range(0, 7));
  dout->add_option("value", args->value, "Value for all outputs (decimal or 0x hex)");
  dout->add_option("-c,--channels", args->channels, "Output channels: 4..8, 16 or 32");
  dout->add_option("-b,--bit", args->bit, "Change one output bit instead")
      ->check(CLI::Range(0, 31));
  dout->add_option("-s,--state", args->state, "State for --bit: 1 on, 0 off");
  dout->callback([&options, args] {
    if (!args->value.empty() &&
        _kor_WriteDO(args->slot, args->channels, arguments_Number(args->value)) == 0) {
      throw CommandFailure("write refused: channels must be 4..8, 16 or 32");
    }
    if (args->bit >= 0 &&
        _kor_WriteDOBit(args->slot, args->channels, args->bit, args->state) == 0) {
      throw CommandFailure("bit write refused: channels must be 4..8, 16 or 32");
    }
    printValue(options, "outputs", args->slot, _kor_ReadDO(args->slot, args->channels),
               {{"latched", brixsim_GetOutputs(args->slot)}});
  });
}

}  // namespace

void commands_AddDigitalIo(CLI::App& app, const Options& options) {
  addDi(app, options);
  addDo(app, options);
}
