// The facts of a controller build, which has no virtual controller: brix knows what it would know
// on a real controller, and what only the virtual controller can do fails plainly.
#include "output.h"
#include "sim_facts.h"

bool facts_OnVirtualController() {
  return false;
}

void facts_RequireVirtualController(const std::string& what) {
  throw CommandFailure(what + " needs the virtual controller, and this build of brix has none");
}

bool facts_SerialChannels(int /*com*/, int /*address*/, Channels* /*channels*/) {
  return false;
}

bool facts_SerialLine(int /*com*/, int /*address*/, uint32_t* /*baudRate*/, bool* /*checksum*/) {
  return false;
}

bool facts_SerialModuleExists(int /*com*/, int /*address*/) {
  return true;
}

bool facts_MemoryPersists(int /*memory*/, std::string* file) {
  file->clear();
  return true;
}

bool facts_SaveMemories() {
  return true;  // a controller's memories keep what is written
}

std::optional<std::string> facts_VirtualLinePath(int /*number*/) {
  return std::nullopt;
}

int facts_SxCom() {
  return 0;
}

std::string facts_DescriptionError() {
  return "";
}

std::string facts_ServeError() {
  return "";
}

std::string facts_ServedName() {
  return "";
}

std::optional<uint32_t> facts_LatchedOutputs(int /*slot*/) {
  return std::nullopt;
}

std::string facts_DefaultDescription() {
  facts_RequireVirtualController("brix sim default");
  return "";
}

std::string facts_DescribeDescription(const std::string& /*path*/) {
  facts_RequireVirtualController("brix sim check");
  return "";
}

RaisedInterrupts facts_RaiseInterrupts(int /*slot*/, int /*type*/, int /*count*/) {
  facts_RequireVirtualController("raising an interrupt");
  return {};
}

std::optional<nlohmann::json> facts_VirtualWatchdogs() {
  return std::nullopt;
}

void facts_RunOnHostClock() {}
