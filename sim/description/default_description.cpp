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

# SX modules answer on the internal serial line (COM9 by default, see [sx_line]).
[[slots]]
slot = 3
module = "sx"
kind = "digital"
input_count = 16
output_count = 16
inputs = 0x00A5

[[slots]]
slot = 5
module = "sx"
kind = "analog_input"
input_count = 8
analog = [1.25, -2.5, 0.0, 9.75]

# Remote modules on an external serial line.
[[lines]]
com = 8

[[lines.modules]]
address = 1
kind = "digital"
input_count = 8
output_count = 8
inputs = 0x0F

[[lines.modules]]
address = 2
kind = "analog_input"
input_count = 8
analog = [5.123, -1.0]

[[lines.modules]]
address = 3
kind = "analog_output"
output_count = 4

[[lines.modules]]
address = 4
kind = "counter"
input_count = 4
counters = [1000, 0xABCD]

[serial_number]
id = "01D3A4B5C6E7F8"  # shown as 01D3A4B5C6E7F8B3 (CRC byte added)

[cpu]
version = 1            # CPU board version 1.0.1.0

[registry.TAVREN]
BRIX_CE_OS_VERSION = "6.00.1.0 (virtual controller)"

[superio]
chip_id = 0x8712       # the watchdog's Super I/O chip
refresh_port = 0x0A00  # watchdog refresh port (logical device 9)
gpio_port = 0x0800     # GPIO data port with the rotary switch (logical device 7)
rotary_switch = 0
)toml";

// A refused description must not leave a process talking to a controller nobody described, so it
// gets one where nothing answers: no slots, no memories, no serial-number chip, no Super I/O chip,
// no registry values and no serial lines.
const char kRefusedDescription[] = R"toml(# The controller of a refused description
[backplane]
slot_code = 0
version = 0

[eeprom]
fault = "absent"

[sram]
present = false

[serial_number]
fault = "absent"

[superio]
present = false

[registry]
)toml";
