// brix io: the I/O of any module through the unified functions, by module address (a slot
// 0..7 for parallel-bus and SX modules, 4096 + n for remote module n on --port).
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BrixSDK_CE.h"
#include "arguments.h"
#include "commands.h"
#include "module_port.h"

namespace {

constexpr int kFirstRemote = 4096;
constexpr int kMaxAnalogChannels = 32;
constexpr size_t kMessageRoom = 256;

struct IoArgs {
  PortOptions port;
  int address = 0;
  int channel = 0;
  int inputs = 8;
  int outputs = 8;
  int channels = 8;
  int latch = 1;
  std::string value;
  int bit = -1;
  int state = 1;
  bool clear = false;
  bool raw = false;
  bool all = false;
  bool overflow = false;
};

void check(int32_t result, const std::string& what) {
  if (result == 0) output_FailWithLastError(what);
}

std::string target(int address) {
  return address >= kFirstRemote ? "remote " + std::to_string(address - kFirstRemote)
                                 : "slot " + std::to_string(address);
}

void printHex(const Options& options, const IoArgs& a, const char* what, uint32_t value) {
  output_Print(options, {{"address", a.address}, {what, value}},
               target(a.address) + " " + what + " 0x" + output_Hex(value, 8) + "\n");
}

// The parallel bus keeps no readable outputs: kor_ReadDO reports 0 there and still delivers
// the library's copy of the last value written.
bool parallelShadow(const IoArgs& a) {
  return a.address < kFirstRemote && a.address >= 0 && a.address < 8 &&
         _kor_slot_inp(a.address, 0) != 0xFF;
}

CLI::App* add(CLI::App& io, const char* name, const char* help, std::shared_ptr<IoArgs> args) {
  CLI::App* command = io.add_subcommand(name, help);
  command->add_option("address", args->address, "Slot 0..7, or 4096 + remote address")->required();
  moduleport_AddOptions(*command, args->port);
  return command;
}

void addDigital(CLI::App& io, const Options& options) {
  auto a = std::make_shared<IoArgs>();
  CLI::App* out = add(io, "do", "Write all digital outputs or one bit, or read them back", a);
  out->add_option("value", a->value, "Value for all outputs (omit to read them)");
  out->add_option("-c,--count", a->outputs, "Output channels of the module");
  out->add_option("-b,--bit", a->bit, "Write one output instead")->check(CLI::Range(0, 31));
  out->add_option("-s,--state", a->state, "State for --bit");
  out->callback([&options, a] {
    ModulePort port(a->port);
    if (!a->value.empty()) {
      check(kor_WriteDO(port.handle(), a->address, a->outputs, arguments_Number(a->value)),
            "write");
    }
    if (a->bit >= 0) {
      check(kor_WriteDOBit(port.handle(), a->address, a->outputs, a->bit, a->state), "bit write");
    }
    uint32_t value = 0;
    if (kor_ReadDO(port.handle(), a->address, a->outputs, &value) == 0 && !parallelShadow(*a)) {
      output_FailWithLastError("read outputs");
    }
    printHex(options, *a, "outputs", value);
  });

  auto d = std::make_shared<IoArgs>();
  CLI::App* in = add(io, "di", "Read the digital inputs", d);
  in->add_option("-c,--count", d->inputs, "Input channels of the module");
  in->callback([&options, d] {
    ModulePort port(d->port);
    uint32_t value = 0;
    check(kor_ReadDI(port.handle(), d->address, d->inputs, &value), "read inputs");
    printHex(options, *d, "inputs", value);
  });

  auto b = std::make_shared<IoArgs>();
  CLI::App* both = add(io, "dio", "Read digital inputs and outputs together", b);
  both->add_option("-i,--inputs", b->inputs, "Input channels");
  both->add_option("-o,--outputs", b->outputs, "Output channels");
  both->callback([&options, b] {
    ModulePort port(b->port);
    uint32_t inputs = 0;
    uint32_t outputs = 0;
    check(kor_ReadDIO(port.handle(), b->address, b->inputs, b->outputs, &inputs, &outputs),
          "read inputs and outputs");
    output_Print(options, {{"address", b->address}, {"inputs", inputs}, {"outputs", outputs}},
                 target(b->address) + " inputs 0x" + output_Hex(inputs, 8) + " outputs 0x" +
                     output_Hex(outputs, 8) + "\n");
  });

  auto l = std::make_shared<IoArgs>();
  CLI::App* latch = add(io, "latch", "Read (or clear) the latched inputs and outputs", l);
  latch->add_option("-i,--inputs", l->inputs, "Input channels");
  latch->add_option("-o,--outputs", l->outputs, "Output channels");
  latch->add_option("-l,--selector", l->latch, "Latch selector (1: went on, 0: went off)");
  latch->add_flag("--clear", l->clear, "Clear the latches instead");
  latch->callback([&options, l] {
    ModulePort port(l->port);
    if (l->clear) {
      check(kor_ClearDIOLatch(port.handle(), l->address), "clear latches");
      output_Print(options, {{"address", l->address}, {"cleared", true}}, "latches cleared\n");
      return;
    }
    uint32_t inputs = 0;
    uint32_t outputs = 0;
    check(kor_ReadDIOLatch(port.handle(), l->address, l->inputs, l->outputs, l->latch, &inputs,
                           &outputs),
          "read latches");
    output_Print(options, {{"address", l->address}, {"inputs", inputs}, {"outputs", outputs}},
                 target(l->address) + " input latch 0x" + output_Hex(inputs, 8) +
                     " output latch 0x" + output_Hex(outputs, 8) + "\n");
  });

  auto c = std::make_shared<IoArgs>();
  CLI::App* count = add(io, "dicnt", "Read (or clear) the counter of one digital input", c);
  count->add_option("channel", c->channel, "Input channel")->required();
  count->add_option("-i,--inputs", c->inputs, "Input channels of the module");
  count->add_flag("--clear", c->clear, "Clear the counter instead");
  count->callback([&options, c] {
    ModulePort port(c->port);
    if (c->clear) {
      check(kor_ClearDICNT(port.handle(), c->address, c->channel, c->inputs), "clear counter");
      output_Print(options, {{"address", c->address}, {"cleared", true}}, "counter cleared\n");
      return;
    }
    uint32_t value = 0;
    check(kor_ReadDICNT(port.handle(), c->address, c->channel, c->inputs, &value),
          "read input counter");
    output_Print(options, {{"address", c->address}, {"count", value}},
                 target(c->address) + " input " + std::to_string(c->channel) + " count " +
                     std::to_string(value) + "\n");
  });
}

void addAnalog(CLI::App& io, const Options& options) {
  auto a = std::make_shared<IoArgs>();
  CLI::App* ai = add(io, "ai", "Read one analog input (or all), in engineering units or raw", a);
  ai->add_option("channel", a->channel, "Channel");
  ai->add_option("-n,--channels", a->channels, "Channels of the module");
  ai->add_flag("--raw", a->raw, "Raw 16-bit readings");
  ai->add_flag("--all", a->all, "All channels");
  ai->callback([&options, a] {
    ModulePort port(a->port);
    const KOR_HANDLE h = port.handle();
    if (a->all) {
      // A range code stays as the last error of a successful read; report it with the values.
      nlohmann::json values = nlohmann::json::array();
      std::ostringstream text;
      if (a->raw) {
        std::vector<uint32_t> raw(kMaxAnalogChannels, 0);
        check(kor_ReadAIAllHex(h, a->address, raw.data()), "read all inputs");
        for (int i = 0; i < a->channels && i < kMaxAnalogChannels; ++i) {
          values.push_back(raw[i]);
          text << i << ": 0x" << output_Hex(raw[i], 4) << "\n";
        }
      } else {
        std::vector<float> read(kMaxAnalogChannels, 0.0f);
        check(kor_ReadAIAll(h, a->address, read.data()), "read all inputs");
        for (int i = 0; i < a->channels && i < kMaxAnalogChannels; ++i) {
          values.push_back(read[i]);
          text << i << ": " << read[i] << "\n";
        }
      }
      const uint32_t code = kor_GetLastError();
      if (code != 0) {
        char message[kMessageRoom] = "";
        kor_GetErrorMessage(code, message);
        text << "note: " << message << "\n";
      }
      output_Print(options, {{"address", a->address}, {"values", values}, {"code", code}},
                   text.str());
      return;
    }
    if (a->raw) {
      uint32_t value = 0;
      check(kor_ReadAIHex(h, a->address, a->channel, a->channels, &value), "read input");
      printHex(options, *a, "raw", value);
      return;
    }
    float value = 0;
    check(kor_ReadAI(h, a->address, a->channel, a->channels, &value), "read input");
    output_Print(options, {{"address", a->address}, {"channel", a->channel}, {"value", value}},
                 target(a->address) + " channel " + std::to_string(a->channel) + " " +
                     std::to_string(value) + "\n");
  });

  auto o = std::make_shared<IoArgs>();
  CLI::App* ao = add(io, "ao", "Write one analog output (if a value is given) and read it back", o);
  ao->add_option("channel", o->channel, "Channel")->required();
  ao->add_option("value", o->value, "Value to write");
  ao->add_option("-n,--channels", o->channels, "Channels of the module");
  ao->callback([&options, o] {
    ModulePort port(o->port);
    if (!o->value.empty()) {
      check(kor_WriteAO(port.handle(), o->address, o->channel, o->channels,
                        arguments_Float(o->value)),
            "write output");
    }
    float value = 0;
    check(kor_ReadAO(port.handle(), o->address, o->channel, o->channels, &value), "read back");
    output_Print(options, {{"address", o->address}, {"channel", o->channel}, {"value", value}},
                 target(o->address) + " output " + std::to_string(o->channel) + " " +
                     std::to_string(value) + "\n");
  });
}

void addCounter(CLI::App& io, const Options& options) {
  auto c = std::make_shared<IoArgs>();
  CLI::App* cnt = add(io, "cnt", "Read (or clear) a counter, or read its overflow", c);
  cnt->add_option("channel", c->channel, "Counter")->required();
  cnt->add_flag("--clear", c->clear, "Clear the counter");
  cnt->add_flag("--overflow", c->overflow, "Read the overflow instead");
  cnt->callback([&options, c] {
    ModulePort port(c->port);
    if (c->clear) {
      check(kor_ClearCNT(port.handle(), c->address, c->channel), "clear counter");
      output_Print(options, {{"address", c->address}, {"cleared", true}}, "counter cleared\n");
      return;
    }
    if (c->overflow) {
      int32_t overflow = 0;
      check(kor_ReadCNTOverflow(port.handle(), c->address, c->channel, &overflow), "read overflow");
      output_Print(options, {{"address", c->address}, {"overflow", overflow}},
                   target(c->address) + " counter " + std::to_string(c->channel) + " overflow " +
                       std::to_string(overflow) + "\n");
      return;
    }
    uint32_t value = 0;
    check(kor_ReadCNT(port.handle(), c->address, c->channel, &value), "read counter");
    output_Print(options, {{"address", c->address}, {"count", value}},
                 target(c->address) + " counter " + std::to_string(c->channel) + " " +
                     std::to_string(value) + "\n");
  });
}

}  // namespace

void commands_AddIo(CLI::App& app, const Options& options) {
  CLI::App* io = app.add_subcommand(
      "io", "I/O of any module by address: slot 0..7, or 4096 + n for remote module n");
  io->require_subcommand(1);
  addDigital(*io, options);
  addAnalog(*io, options);
  addCounter(*io, options);
}
