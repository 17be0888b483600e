#include "bus/sim_bus.h"

#include <algorithm>

SimBus::SimBus() {
  devices_.push_back(nullptr);
}

void SimBus::Map(uint16_t first, uint16_t last, PortDevice* device) {
  uint8_t index = 0;
  if (device != nullptr) {
    auto found = std::find(devices_.begin(), devices_.end(), device);
    // For a new device this is the old list size, the place push_back then fills.
    index = static_cast<uint8_t>(found - devices_.begin());
    if (found == devices_.end()) devices_.push_back(device);
  }
  // A 16-bit counter would wrap at 0xFFFF and never end the loop.
  for (uint32_t port = first; port <= last; ++port) owner_[port] = index;
}

void SimBus::UnmapAll() {
  owner_.fill(0);
  devices_.resize(1);
}
