// Ports of the backplane register block.
#pragma once

#include <cstdint>

// Fixed port numbers, 0x7000 to 0x7023, for the backplane code to pass to the port functions.
constexpr uint16_t kPortBackplaneVersion = 0x7000;
constexpr uint16_t kPortDipSwitch = 0x7001;
constexpr uint16_t kPortSlotSelect = 0x7002;
constexpr uint16_t kPortEndOfInterrupt = 0x7003;
constexpr uint16_t kPortPresence = 0x7004;
constexpr uint16_t kPortRetrigger = 0x7006;
// Enable and clear ports alternate from here: each clear port is its enable port plus one.
constexpr uint16_t kPortInterruptEnable0 = 0x7008;
constexpr uint16_t kPortInterruptClear0 = 0x7009;
constexpr uint16_t kPortInterruptEnable1 = 0x700A;
constexpr uint16_t kPortInterruptClear1 = 0x700B;
constexpr uint16_t kPortInterruptEnable2 = 0x700C;
constexpr uint16_t kPortInterruptClear2 = 0x700D;
constexpr uint16_t kPortInterruptMask = 0x7022;
constexpr uint16_t kPortSlotCode = 0x7023;
