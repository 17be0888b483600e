// The two-wire bus to the 16 KiB EEPROM, driven by software through port 0xD800: the port
// shadow, the no-acknowledge flag, the bus primitives and the two byte operations that the block
// transfers are made of. Not thread-safe: callers hold a HardwareSequence of the EEPROM.
#pragma once

#include <cstdint>

constexpr uint32_t kEepromSize = 0x4000;

// Results of eeprom_ReadByte besides the byte itself.
constexpr int32_t kEepromBadBlock = -10;
constexpr int32_t kEepromBadOffset = -9;
constexpr int32_t kEepromNoAcknowledge = -1;

// Bus primitives. While the no-acknowledge flag is set they leave out their clock pulses.
void eeprom_Start();
void eeprom_Stop();
void eeprom_SendByte(uint8_t byte);
void eeprom_ReadAck();
uint8_t eeprom_ReceiveByte();
// Acknowledge polling with device: waits out the chip's internal write cycle.
void eeprom_WaitReady(uint8_t device);

// A program that ended in the middle of a transfer (killed, say) leaves the chip where it was:
// in an acknowledge or a read bit it holds the data line low, and no start condition can be
// made. With the data line released this clocks until the chip lets go (at most the rest of a
// byte and its acknowledge), then makes a start and a stop condition, which return the chip to
// idle. False, with nothing more done, when the line stays low through every pulse (held low by
// a fault). The first byte operation of a transfer runs it.
bool eeprom_FreeBus();

// Clears the no-acknowledge flag, so that a transfer never inherits the last one's failure, and
// has the transfer's first byte operation free the bus.
void eeprom_BeginTransfer();
// The byte at block (0..63) and offset (0..255); kEepromBadBlock or kEepromBadOffset without a
// port access; kEepromNoAcknowledge when the chip failed to acknowledge (the bus sequence then
// ran as far as it goes without the chip) or the bus could not be freed.
int32_t eeprom_ReadByte(uint32_t block, uint32_t offset);
// Writes value at address; an address of kEepromSize or more is skipped without a port access.
// False when the chip failed to acknowledge or the bus could not be freed.
bool eeprom_WriteByte(uint32_t address, uint8_t value);
