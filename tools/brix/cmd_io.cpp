// brix io: the I/O of any module through the unified functions, by module address (a slot
// 0..7 for parallel-bus and SX modules, 4096 + n for remote module n on --port).
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "BrixSDK_CE.h"
#include "arguments.h"
#include "catalog_facts.h"
#include "commands.h"
#include "json_dump.h"
#include "module_port.h"
#include "parallel_outputs.h"
#include "sim_facts.h"

namespace {

// The count a command falls back to when neither an option nor the module's own facts supply one.
// The help texts spell it out as "else 8", so the two have to change together.
constexpr int kDefaultChannels = 8;

// Each add function makes one instance in a shared_ptr. The parser's options are bound to its
// fields by reference, and the command's callback captures the pointer, so the fields are still
// alive when parsing fills them and the callback reads them. A command uses only some of the
// fields; the others keep their defaults.
struct IoArgs {
  PortOptions port;
  int address = 0;
  int channel = 0;
  int inputs = kDefaultChannels;
  int outputs = kDefaultChannels;
  int channels = kDefaultChannels;
  int latch = 1;
  // Kept as text so that an empty string can mean "not given": 0 is a value to write, while
  // leaving it out makes the command only read.
  std::string value;
  // -1 means that no single bit was asked for, since bit 0 is a valid choice.
  int bit = -1;
  int state = 1;
  bool clear = false;
  bool raw = false;
  bool all = false;
  bool overflow = false;
  // The count options, where the command has them: counts not given come from the module.
  CLI::Option* inputsOption = nullptr;
  CLI::Option* outputsOption = nullptr;
  CLI::Option* channelsOption = nullptr;
  // What the slot holds, read once per command: each read is a port access on a controller.
  std::optional<SlotFacts> slot;
};

// A null option belongs to a command that does not offer it and counts as not given, so the count
// helpers can serve commands with different sets of options.
bool given(const CLI::Option* option) {
  return option != nullptr && option->count() > 0;
}

// Ends the command when a unified call failed: the library's message, then what brix knows.
void check(int32_t result, const IoArgs& a, const std::string& what) {
  // Zero is the failure result of the unified calls, so a caller can hand a call's return value
  // straight in. The text in what completes the phrase "... of" the target, such as "bit write
  // of".
  if (result == 0) {
    const uint32_t code = kor_GetLastError();  // before the context's own calls
    output_FailWithCode(what + " of " + moduleport_Target(a.address, a.port), code,
                        moduleport_FailureContext(a.address, a.port, code));
  }
}

std::string target(const IoArgs& a) {
  return moduleport_Target(a.address, a.port);
}

// The facts of the slot the address names (not a remote address).
const SlotFacts& slotFacts(IoArgs& a) {
  // Filled on first use and kept in a, so the later questions in the same command cost no further
  // read. The returned reference points into a and lasts only as long as a does.
  if (!a.slot) a.slot = facts_Slot(a.address);
  return *a.slot;
}

// The channel counts brix knows for the module at the address (catalogue or virtual
// controller); false when it cannot know.
bool knownChannels(IoArgs& a, Channels* channels) {
  // A slot is looked at first. If it holds anything but an SX module, its own facts settle the
  // answer; an SX module goes on to the serial lookup below, where remote modules go directly.
  if (!moduleport_IsRemote(a.address)) {
    const SlotFacts& slot = slotFacts(a);
    if (slot.holds != SlotHolds::kSxModule) {
      *channels = slot.channels;
      // The counts have been copied out even when this returns false, so a caller may use them
      // only after true.
      return slot.catalogued;
    }
  }
  int com = 0;
  int module = 0;
  moduleport_SerialModule(a.address, a.port, &com, &module);
  // A remote address needs a nonzero com before the lookup is tried, while an SX module in a slot
  // is looked up with whatever com it was given, 0 included.
  return (!moduleport_IsRemote(a.address) || com != 0) &&
         facts_SerialChannels(com, module, channels);
}

// Fills the counts the command line did not give from the module's own; false when brix cannot
// know them.
bool applyKnownCounts(IoArgs& a) {
  // Each side is decided on its own. With known counts of 8 inputs and 8 outputs and only an input
  // count of 4 on the command line, the result is 4 and 8. On false both fields keep what they
  // had, given or default, and the caller has to decide whether a default is good enough.
  Channels known;
  if (!knownChannels(a, &known)) return false;
  if (!given(a.inputsOption)) a.inputs = known.inputs;
  if (!given(a.outputsOption)) a.outputs = known.outputs;
  return true;
}

// Fills the channel count of a one-channel command, when -c did not give it, from the module's
// inputs or outputs; keeps the default when brix cannot know them.
void applyKnownChannels(IoArgs& a, bool outputs) {
  Channels known;
  // A count from the command line wins and also spares the lookup, which may have to read the
  // slot.
  if (given(a.channelsOption) || !knownChannels(a, &known)) return;
  a.channels = outputs ? known.outputs : known.inputs;
}

// The parallel bus keeps no readable outputs: kor_ReadDO reports 0 there and still delivers
// the library's copy of the last value written. An empty slot is none: its reads fail.
bool parallelShadow(IoArgs& a) {
  // The remote test has to come first: slotFacts takes the address as a slot number, and the short
  // circuit keeps a remote address away from it.
  return !moduleport_IsRemote(a.address) && slotFacts(a).holds == SlotHolds::kParallelModule;
}

// Channels count from 0, so with 8 channels the last valid one is 7 and channel 8 is refused. Call
// it after applyKnownChannels; before that, a.channels may still be the default and not the
// module's own count.
void requireChannel(const IoArgs& a) {
  if (a.channel >= a.channels) {
    throw UsageError("channel " + std::to_string(a.channel) + " is beyond the module's " +
                     std::to_string(a.channels) + " channels (--channels)");
  }
}

// Builds what the io commands have in common: the address, the port options and the check that
// ties them together. The caller adds its own options and sets the command's main callback.
CLI::App* add(CLI::App& io, const char* name, const char* help, std::shared_ptr<IoArgs> args) {
  CLI::App* command = io.add_subcommand(name, help);
  command->add_option("address", args->address, "Slot 0..7, or 4096 + remote address")
      ->required()
      ->transform(kNumberRule);
  moduleport_AddOptions(*command, args->port);
  // The check needs the address and the port options together, so it waits until the whole
  // subcommand is parsed. It runs ahead of the command's own callback, which can therefore rely on
  // an address that passed.
  command->parse_complete_callback([args] { moduleport_CheckAddress(args->address, args->port); });
  return command;
}

void addChannel(CLI::App& command, IoArgs& a, const char* help, bool required) {
  // The range here is only the widest that brix handles. Whether the module at the address has
  // that channel is known later, and requireChannel checks it then. An optional channel that is
  // left out stays 0.
  auto* channel = command.add_option("channel", a.channel, help)
                      ->transform(kNumberRule)
                      ->check(CLI::Range(0, kMaxChannels - 1));
  if (required) channel->required();
}

void addDo(CLI::App& io, const Options& options) {
  auto a = std::make_shared<IoArgs>();
  CLI::App* out = add(io, "do", "Write all digital outputs or one bit, or read them back", a);
  out->add_option("value", a->value, "Value for all outputs (omit to read them)");
  a->outputsOption =
      arguments_AddChannelCount(*out, "-c,--channels", a->outputs,
                                "Output channels of the module (default: known ones, else 8)");
  arguments_AddBitOptions(*out, a->bit, a->state);
  // The options are captured by reference and read only when the callback runs, so they must
  // outlive the parsing. The shared pointer is captured by value and keeps the arguments alive.
  out->callback([&options, a] {
    applyKnownCounts(*a);
    // Every argument is checked before anything is written.
    if (a->bit >= 0) arguments_RequireBitFits(a->bit, a->outputs);
    ModulePort port(a->port);
    if (!a->value.empty()) {
      const uint32_t value = arguments_Number(a->value);
      arguments_RequireFits(value, a->outputs);
      check(kor_WriteDO(port.handle(), a->address, a->outputs, value), *a, "write");
    }
    // The bit is written after the whole value, so it has the last word when both are given: value
    // 0x0F with bit 7 and state 1 puts out 0x0F first and then turns bit 7 on.
    if (a->bit >= 0) {
      check(kor_WriteDOBit(port.handle(), a->address, a->outputs, a->bit, a->state), *a,
            "bit write");
    }
    uint32_t value = 0;
    const bool shadow = parallelShadow(*a);
    // The result is not passed to check directly, because a 0 is expected from a parallel module
    // and must not end the command there. For any other module the literal 0 below takes the
    // normal failure path.
    if (kor_ReadDO(port.handle(), a->address, a->outputs, &value) == 0 && !shadow) {
      check(0, *a, "read outputs");
    }
    if (shadow) {
      // Either kind of write counts. The value shown for a parallel module depends on whether this
      // run wrote it, so that is passed along with the value the library delivered.
      const bool wrote = !a->value.empty() || a->bit >= 0;
      value = paralleloutputs_Shown(a->address, a->outputs, wrote, value);
    }
    output_Print(options, {{"address", a->address}, {"outputs", value}},
                 target(*a) + " outputs " + output_Digital(value, a->outputs) + "\n");
  });
}

// A serial module answers the input read with its outputs first; the library's input read
// takes the first digits, so with outputs known brix reads both and shows the inputs.
void addDi(CLI::App& io, const Options& options) {
  auto d = std::make_shared<IoArgs>();
  CLI::App* in = add(io, "di", "Read the digital inputs", d);
  d->inputsOption =
      arguments_AddChannelCount(*in, "-c,--channels", d->inputs,
                                "Input channels of the module (default: known ones, else 8)");
  d->outputsOption = arguments_AddChannelCount(
      *in, "--outputs", d->outputs, "Output channels of the module (default: known ones)");
  in->callback([&options, d] {
    const bool haveFacts = applyKnownCounts(*d);
    // The default of 8 must not pass for a known output count. With no facts and no --outputs this
    // is 0 and the plain input read is used, although d->outputs still holds 8; with --outputs 4
    // it is 4 and the combined read is used.
    const int outputs = haveFacts || given(d->outputsOption) ? d->outputs : 0;
    ModulePort port(d->port);
    uint32_t value = 0;
    // Receives the outputs of the combined read so that they stay out of the inputs; it is not
    // shown.
    uint32_t outputValue = 0;
    std::string note;
    const bool shadow = parallelShadow(*d);
    // A parallel module takes the plain input read even when it has outputs, since the
    // outputs-first answer concerns serial modules only.
    if (outputs > 0 && !shadow) {
      check(kor_ReadDIO(port.handle(), d->address, d->inputs, outputs, &value, &outputValue), *d,
            "read inputs");
    } else {
      check(kor_ReadDI(port.handle(), d->address, d->inputs, &value), *d, "read inputs");
      // The warning appears only when the output count is a guess. Facts that say 0 outputs also
      // lead to the plain read, but then there is nothing to doubt.
      if (!haveFacts && !given(d->outputsOption) && !shadow) {
        note =
            "note: read as a module without outputs; a module with outputs answers them "
            "first: give --outputs N\n";
      }
    }
    // The note is part of the text output only; outputsKnown carries the same doubt to readers of
    // the JSON.
    output_Print(options,
                 {{"address", d->address},
                  {"inputs", value},
                  {"channels", d->inputs},
                  {"outputsKnown", haveFacts || given(d->outputsOption)}},
                 target(*d) + " inputs " + output_Digital(value, d->inputs) + "\n" + note);
  });
}

// Both counts go into a single combined read. Unlike di, this command uses the default of 8 for a
// side it knows nothing about and adds no note, so an unknown module needs --inputs and --outputs
// to be split correctly.
void addDio(CLI::App& io, const Options& options) {
  auto b = std::make_shared<IoArgs>();
  CLI::App* both = add(io, "dio", "Read digital inputs and outputs together", b);
  b->inputsOption = arguments_AddChannelCount(*both, "--inputs", b->inputs,
                                              "Input channels (default: known, else 8)");
  b->outputsOption = arguments_AddChannelCount(*both, "--outputs", b->outputs,
                                               "Output channels (default: known, else 8)");
  both->callback([&options, b] {
    applyKnownCounts(*b);
    ModulePort port(b->port);
    uint32_t inputs = 0;
    uint32_t outputs = 0;
    check(kor_ReadDIO(port.handle(), b->address, b->inputs, b->outputs, &inputs, &outputs), *b,
          "read inputs and outputs");
    output_Print(options, {{"address", b->address}, {"inputs", inputs}, {"outputs", outputs}},
                 target(*b) + " inputs " + output_Digital(inputs, b->inputs) + " outputs " +
                     output_Digital(outputs, b->outputs) + "\n");
  });
}

void addLatch(CLI::App& io, const Options& options) {
  auto l = std::make_shared<IoArgs>();
  CLI::App* latch = add(io, "latch", "Read (or clear) the latched inputs and outputs", l);
  l->inputsOption = arguments_AddChannelCount(*latch, "--inputs", l->inputs,
                                              "Input channels (default: known, else 8)");
  l->outputsOption = arguments_AddChannelCount(*latch, "--outputs", l->outputs,
                                               "Output channels (default: known, else 8)");
  latch->add_option("--selector", l->latch, "Latch selector (1: went on, 0: went off)")
      ->transform(kNumberRule)
      ->check(CLI::Range(0, 1));
  latch->add_flag("--clear", l->clear, "Clear the latches instead");
  latch->callback([&options, l] {
    applyKnownCounts(*l);
    ModulePort port(l->port);
    // Clearing goes by address alone: the counts and the selector are not passed on, and the
    // command ends without reading the latches.
    if (l->clear) {
      check(kor_ClearDIOLatch(port.handle(), l->address), *l, "clear latches");
      output_Print(options, {{"address", l->address}, {"cleared", true}}, "latches cleared\n");
      return;
    }
    uint32_t inputs = 0;
    uint32_t outputs = 0;
    check(kor_ReadDIOLatch(port.handle(), l->address, l->inputs, l->outputs, l->latch, &inputs,
                           &outputs),
          *l, "read latches");
    output_Print(
        options,
        {{"address", l->address}, {"selector", l->latch}, {"inputs", inputs}, {"outputs", outputs}},
        target(*l) + " input latch " + output_Digital(inputs, l->inputs) + " output latch " +
            output_Digital(outputs, l->outputs) + "\n");
  });
}

void addDiCount(CLI::App& io, const Options& options) {
  auto c = std::make_shared<IoArgs>();
  CLI::App* count = add(io, "dicnt", "Read (or clear) the counter of one digital input", c);
  addChannel(*count, *c, "Input channel", true);
  c->channelsOption =
      arguments_AddChannelCount(*count, "-c,--channels", c->channels,
                                "Input channels of the module (default: known ones, else 8)");
  count->add_flag("--clear", c->clear, "Clear the counter instead");
  count->callback([&options, c] {
    // False selects the module's input count, because the counters of this command belong to
    // digital inputs.
    applyKnownChannels(*c, false);
    // Done before the port is opened, so a channel beyond the count ends the command before any
    // counter is read or cleared.
    requireChannel(*c);
    ModulePort port(c->port);
    if (c->clear) {
      check(kor_ClearDICNT(port.handle(), c->address, c->channel, c->channels), *c,
            "clear counter");
      output_Print(options, {{"address", c->address}, {"channel", c->channel}, {"cleared", true}},
                   "counter cleared\n");
      return;
    }
    uint32_t value = 0;
    check(kor_ReadDICNT(port.handle(), c->address, c->channel, c->channels, &value), *c,
          "read input counter");
    output_Print(options, {{"address", c->address}, {"channel", c->channel}, {"count", value}},
                 target(*c) + " input " + std::to_string(c->channel) + " count " +
                     std::to_string(value) + "\n");
  });
}

// A range code stays as the last error of a successful all-channel read; it goes with the values.
void readAllInputs(const Options& options, const IoArgs& a, KOR_HANDLE h) {
  nlohmann::json values = nlohmann::json::array();
  std::ostringstream text;
  // The last error is read again after the successful read below. Without this reset, a code left
  // by an earlier call would be reported as if it came with these values.
  kor_ClearLastError();
  if (a.raw) {
    // The read call is given no channel count, so the buffer has room for the maximum and not just
    // for a.channels. The loop then shows the first a.channels entries, which relies on that count
    // not exceeding kMaxChannels.
    std::vector<uint32_t> raw(kMaxChannels, 0);
    check(kor_ReadAIAllHex(h, a.address, raw.data()), a, "read all inputs");
    for (int i = 0; i < a.channels; ++i) {
      values.push_back(raw[i]);
      // Four hex digits cover a 16-bit reading.
      text << i << ": " << output_Address(raw[i], 4) << "\n";
    }
  } else {
    std::vector<float> read(kMaxChannels, 0.0f);
    check(kor_ReadAIAll(h, a.address, read.data()), a, "read all inputs");
    for (int i = 0; i < a.channels; ++i) {
      values.push_back(jsondump_Float(read[i]));
      text << i << ": " << read[i] << "\n";
    }
  }
  // Fetched before the output calls, so that it still belongs to the read. The JSON always has the
  // code, 0 meaning nothing to report; the text mentions it only when it is nonzero.
  const uint32_t code = kor_GetLastError();
  if (code != 0) text << "note: " << output_ErrorText(code) << "\n";
  output_Print(options, {{"address", a.address}, {"values", values}, {"code", code}}, text.str());
}

void addAi(CLI::App& io, const Options& options) {
  auto a = std::make_shared<IoArgs>();
  CLI::App* ai = add(io, "ai", "Read one analog input (or all), in engineering units or raw", a);
  addChannel(*ai, *a, "Channel", false);
  a->channelsOption = arguments_AddChannelCount(
      *ai, "-c,--channels", a->channels, "Channels of the module (default: known ones, else 8)");
  ai->add_flag("--raw", a->raw, "Raw 16-bit readings");
  ai->add_flag("--all", a->all, "All channels");
  ai->callback([&options, a] {
    applyKnownChannels(*a, false);
    ModulePort port(a->port);
    const KOR_HANDLE h = port.handle();
    // Leaves before requireChannel, so a channel given together with --all is ignored. Here the
    // channel count limits how many values are shown.
    if (a->all) return readAllInputs(options, *a, h);
    requireChannel(*a);
    if (a->raw) {
      uint32_t value = 0;
      check(kor_ReadAIHex(h, a->address, a->channel, a->channels, &value), *a, "read input");
      output_Print(options, {{"address", a->address}, {"channel", a->channel}, {"raw", value}},
                   target(*a) + " channel " + std::to_string(a->channel) + " raw " +
                       output_Address(value, 4) + "\n");
      return;
    }
    float value = 0;
    check(kor_ReadAI(h, a->address, a->channel, a->channels, &value), *a, "read input");
    output_Print(
        options,
        {{"address", a->address}, {"channel", a->channel}, {"value", jsondump_Float(value)}},
        target(*a) + " channel " + std::to_string(a->channel) + " " + std::to_string(value) + "\n");
  });
}

void addAo(CLI::App& io, const Options& options) {
  auto o = std::make_shared<IoArgs>();
  CLI::App* ao = add(io, "ao", "Write one analog output (if a value is given) and read it back", o);
  addChannel(*ao, *o, "Channel", true);
  ao->add_option("value", o->value, "Value to write");
  o->channelsOption = arguments_AddChannelCount(
      *ao, "-c,--channels", o->channels, "Channels of the module (default: known ones, else 8)");
  ao->callback([&options, o] {
    // True selects the output count: this is the one command with a single channel that works on
    // outputs.
    applyKnownChannels(*o, true);
    requireChannel(*o);
    ModulePort port(o->port);
    if (!o->value.empty()) {
      check(kor_WriteAO(port.handle(), o->address, o->channel, o->channels,
                        arguments_Float(o->value)),
            *o, "write output");
    }
    float value = 0;
    // Runs with or without a write, so the value printed is what the library reads back and not a
    // copy of the argument.
    check(kor_ReadAO(port.handle(), o->address, o->channel, o->channels, &value), *o, "read back");
    output_Print(
        options,
        {{"address", o->address}, {"channel", o->channel}, {"value", jsondump_Float(value)}},
        target(*o) + " output " + std::to_string(o->channel) + " " + std::to_string(value) + "\n");
  });
}

// The counter calls take no channel count, so there is no -c option and no requireChannel here.
// The range set by addChannel is the only check on the number before the library sees it.
void addCounter(CLI::App& io, const Options& options) {
  auto c = std::make_shared<IoArgs>();
  CLI::App* cnt = add(io, "cnt", "Read (or clear) a counter, or read its overflow", c);
  addChannel(*cnt, *c, "Counter", true);
  cnt->add_flag("--clear", c->clear, "Clear the counter");
  cnt->add_flag("--overflow", c->overflow, "Read the overflow instead");
  cnt->callback([&options, c] {
    ModulePort port(c->port);
    // The common part of all three results; each branch copies it and adds its own field.
    const nlohmann::json where = {{"address", c->address}, {"channel", c->channel}};
    const std::string counter = target(*c) + " counter " + std::to_string(c->channel);
    // Tested first, so --clear wins when --overflow is given as well, and the overflow is not
    // read.
    if (c->clear) {
      check(kor_ClearCNT(port.handle(), c->address, c->channel), *c, "clear counter");
      nlohmann::json json = where;
      json["cleared"] = true;
      output_Print(options, json, counter + " cleared\n");
      return;
    }
    if (c->overflow) {
      int32_t overflow = 0;
      check(kor_ReadCNTOverflow(port.handle(), c->address, c->channel, &overflow), *c,
            "read overflow");
      nlohmann::json json = where;
      json["overflow"] = overflow;
      output_Print(options, json, counter + " overflow " + std::to_string(overflow) + "\n");
      return;
    }
    uint32_t value = 0;
    check(kor_ReadCNT(port.handle(), c->address, c->channel, &value), *c, "read counter");
    nlohmann::json json = where;
    json["count"] = value;
    output_Print(options, json, counter + " " + std::to_string(value) + "\n");
  });
}

}  // namespace

// The options are passed on by reference and kept in the callbacks, which run during parsing, so
// the caller must keep them alive until then.
void commands_AddIo(CLI::App& app, const Options& options) {
  CLI::App* io = app.add_subcommand(
      "io", "I/O of any module by address: slot 0..7, or 4096 + n for remote module n");
  // Exactly one of the commands below has to be named; a bare "brix io" is a usage error.
  io->require_subcommand(1);
  addDo(*io, options);
  addDi(*io, options);
  addDio(*io, options);
  addLatch(*io, options);
  addDiCount(*io, options);
  addAi(*io, options);
  addAo(*io, options);
  addCounter(*io, options);
}
