// What brix knows of the controller beyond the public API: on the virtual controller (the
// default port backend) BrixSim.h tells the modules' channel counts and where the memories are
// kept; on a real controller only the module catalogue is known.
#pragma once

#include <cstdint>
#include <string>

// True unless BRIX_PORTS selects the real port instructions.
bool facts_OnVirtualController();

struct Channels {
  int inputs = 0;
  int outputs = 0;
};

// The digital channel counts of the parallel-bus module in slot (from the catalogue by its
// identification byte); false for an empty slot, an SX module or an unknown byte.
bool facts_ParallelChannels(int slot, Channels* channels);
// The channel counts of a serial module (digital inputs and outputs, analog input channels or
// counters as inputs, analog output channels as outputs): com 0 for the SX module in slot address,
// else the remote module at address on COM<com>; false when brix cannot know (a real controller) or
// the virtual controller has no such module.
bool facts_SerialChannels(int com, int address, Channels* channels);
// The line settings the virtual controller's serial module understands; false when brix cannot
// know.
bool facts_SerialLine(int com, int address, uint32_t* baudRate, bool* checksum);
// True when the virtual controller has a serial module there (true on a real controller, where
// brix cannot tell).
bool facts_SerialModuleExists(int com, int address);

// Whether what is written into a memory (0 SRAM, 1 EEPROM) outlasts brix: a real controller's
// memories do; the virtual controller's only when its description names a file, which file
// receives. Without a file the contents are lost when brix exits.
bool facts_MemoryPersists(int memory, std::string* file);
