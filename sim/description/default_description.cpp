#include "description/description.h"

// A controller with a few parallel-bus modules of different kinds, so that a fresh machine has
// something real to scan.
const char kDefaultDescription[] = R"toml(# Built-in default virtual controller
[backplane]
slot_code = 7        # seven slots
version = 3          # backplane version 1.0.3.0
dip_switch = 0x05    # switches 1 and 3 on
battery_port = 0x00  # both batteries good

[[slots]]
slot = 0
module = "parallel"
id = 0x03            # 8 inputs, 8 outputs
inputs = 0x5A

[[slots]]
slot = 1
module = "parallel"
id = 0x0F            # 16 inputs, 16 outputs

[[slots]]
slot = 2
module = "parallel"
id = 0x10            # 32 inputs
inputs = 0x80000001

[[slots]]
slot = 4
module = "parallel"
id = 0x14            # 8 inputs, 8 outputs, interrupt capable
)toml";
