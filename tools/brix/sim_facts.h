// What brix knows of the controller beyond the public API, and what it does to the virtual
// controller (sim_facts.cpp). Beside it only the commands that exist for the virtual controller
// alone use BrixSim.h (cmd_sim_serve, cmd_sim_status, cmd_sim_set, cmd_sim_get, cmd_sim_run and
// sim_module, built in development builds only; a controller build has cmd_sim_none.cpp instead).
// On the virtual controller (the default port backend of a development build) BrixSim.h tells the
// modules' channel counts and where the memories are kept; on a real controller only the module
// catalogue is known. A controller build of brix has no virtual controller (sim_facts_none.cpp):
// its queries answer as on a real controller, and what only the virtual controller can do fails
// with a plain message.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "catalog_facts.h"

// True unless BRIX_PORTS selects the real port instructions (always false in a controller build).
bool facts_OnVirtualController();
// Throws CommandFailure naming what when this build has no virtual controller.
void facts_RequireVirtualController(const std::string& what);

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

// Saves the virtual controller's memories into their files; false when that failed.
bool facts_SaveMemories();

// The device path of the virtual controller's line COM<number>, if it has that line.
std::optional<std::string> facts_VirtualLinePath(int number);
// The COM number of the line that reaches the SX modules; 0 when brix cannot know.
int facts_SxCom();
// Why the virtual controller's description was refused ("" when it was not, or there is none).
std::string facts_DescriptionError();
// Why attaching to (or serving) a served virtual controller failed ("" when it did not, or brix
// neither attaches nor serves).
std::string facts_ServeError();
// The name of the served virtual controller brix is attached to or serves; "" for none.
std::string facts_ServedName();
// The outputs latched by the module in slot, as the virtual controller sees them.
std::optional<uint32_t> facts_LatchedOutputs(int slot);

// The built-in description, and the JSON summary of a checked description file (throws
// CommandFailure with the error).
std::string facts_DefaultDescription();
std::string facts_DescribeDescription(const std::string& path);

struct RaisedInterrupts {
  bool pending = false;
  uint32_t delivered = 0;
};
// Raises count interrupts of the slot on the virtual controller; its state afterwards.
RaisedInterrupts facts_RaiseInterrupts(int slot, int type, int count);

// The virtual controller's watchdog models and reboot record, {"watchdogs", "reboots"} as brix sim
// get wdt and reboots print them; nullopt on a real controller.
std::optional<nlohmann::json> facts_VirtualWatchdogs();
// Lets the virtual controller's time follow the host clock (nothing on a real controller or a
// served controller, whose clock its server keeps).
void facts_RunOnHostClock();
