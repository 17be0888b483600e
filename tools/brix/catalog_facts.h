// What brix knows of the parallel-bus slots on any controller: which slots hold SX modules, and
// the digital channel counts of parallel-bus modules from the module catalogue
// (common/module_catalog.h), which every build has.
#pragma once

// The most channels a module has: the width of the library's digital values and of an analog
// module's readings.
constexpr int kMaxChannels = 32;

struct Channels {
  int inputs = 0;
  int outputs = 0;
};

enum class SlotHolds { kNothing, kSxModule, kParallelModule };

// What a slot holds, and for a parallel-bus module its digital channel counts from the
// catalogue (kMaxChannels of each, and not catalogued, where the catalogue cannot tell them).
struct SlotFacts {
  SlotHolds holds = SlotHolds::kNothing;
  Channels channels = {kMaxChannels, kMaxChannels};
  bool catalogued = false;
};

// The facts of slot from one presence check and one read of its identification byte (each a
// port access on a controller); a slot beyond the bus holds nothing.
SlotFacts facts_Slot(int slot);

// True when slot holds a module whose identification byte names an SX module (one that answers
// on the SX line); false for an empty slot, a parallel-bus module or a slot beyond the bus.
bool facts_HoldsSxModule(int slot);

// The digital channel counts of the parallel-bus module in slot (from the catalogue by its
// identification byte). Where the catalogue cannot tell them (an empty slot, an SX module or an
// unknown byte) kMaxChannels of each, and false.
bool facts_ParallelChannels(int slot, Channels* channels);
