// Serial device service of the platform layer: the operations the serial-port functions of the
// library rely on, with the controller's line-settings record and read/write time-outs. Every
// operation takes the handle that serial_Open returned, or a serial device the application
// opened itself (open for reading and writing, and not the master side of a pseudo-terminal),
// which is adopted with its settings; any other handle (never opened, closed, a file or pipe)
// fails without touching what it names, which may belong to another part of the process.
#pragma once

#include <cstddef>
#include <cstdint>

#include "BrixSDK_CE.h"

// Parity values of the line-settings record.
constexpr uint8_t kParityNone = 0;
constexpr uint8_t kParityOdd = 1;
constexpr uint8_t kParityEven = 2;
constexpr uint8_t kParityMark = 3;   // parity bit always 1
constexpr uint8_t kParitySpace = 4;  // parity bit always 0

// Stop-bit values of the line-settings record.
constexpr uint8_t kStopBitsOne = 0;
constexpr uint8_t kStopBitsOneAndHalf = 1;
constexpr uint8_t kStopBitsTwo = 2;

// Bits of the flag word, in the controller's layout.
constexpr uint32_t kLineBinary = 0x0001;
constexpr uint32_t kLineParityCheck = 0x0002;
constexpr uint32_t kLineOutxCtsFlow = 0x0004;
constexpr uint32_t kLineOutxDsrFlow = 0x0008;
constexpr uint32_t kLineDtrControlEnable = 0x0010;
constexpr uint32_t kLineDsrSensitivity = 0x0040;
constexpr uint32_t kLineTxContinueOnXoff = 0x0080;
constexpr uint32_t kLineOutX = 0x0100;
constexpr uint32_t kLineInX = 0x0200;
constexpr uint32_t kLineRtsControlEnable = 0x1000;

// The line settings of a port. The device keeps the whole record it was last given, so
// serial_GetState returns what was set even where the device itself keeps less.
struct SerialLineSettings {
  uint32_t baudRate = 0;
  uint8_t byteSize = 8;  // 5..8
  uint8_t parity = kParityNone;
  uint8_t stopBits = kStopBitsOne;
  uint32_t flags = kLineBinary | kLineDtrControlEnable | kLineRtsControlEnable;
};

// Settings a device can take: a baud rate, 5..8 data bits, a known parity and stop bits.
inline bool serial_SettingsValid(const SerialLineSettings& s) {
  return s.baudRate != 0 && s.byteSize >= 5 && s.byteSize <= 8 && s.parity <= kParitySpace &&
         s.stopBits <= kStopBitsTwo;
}

// Read and write time-outs in milliseconds, with the controller's meaning for a read of one
// byte: it waits up to readTotalMultiplier + readTotalConstant for the byte; both 0 wait without
// limit, except that readInterval kTimeoutMax with both 0 returns at once; readInterval and
// readTotalMultiplier both kTimeoutMax wait readTotalConstant. A write of n bytes may take
// writeTotalMultiplier * n + writeTotalConstant (both 0: no limit).
constexpr uint32_t kTimeoutMax = 0xFFFFFFFF;
struct SerialTimeouts {
  uint32_t readInterval = 0;
  uint32_t readTotalMultiplier = 0;
  uint32_t readTotalConstant = 0;
  uint32_t writeTotalMultiplier = 0;
  uint32_t writeTotalConstant = 0;
  bool operator==(const SerialTimeouts& other) const {
    return readInterval == other.readInterval && readTotalMultiplier == other.readTotalMultiplier &&
           readTotalConstant == other.readTotalConstant &&
           writeTotalMultiplier == other.writeTotalMultiplier &&
           writeTotalConstant == other.writeTotalConstant;
  }
  bool operator!=(const SerialTimeouts& other) const { return !(*this == other); }
};

// What serial_GetTimeouts reports for a port whose device keeps no time-outs (a terminal) while
// they were never set; a device that keeps them (Windows) reports its own, which opening leaves
// as they are. Until they are set, a one-byte read waits at most as long as its caller allows
// (see serial_ReadByte): a receive that times out then costs one wake-up instead of one per short
// read. Once any time-out is set the port follows its record; with these values a read returns
// as soon as a byte is there and otherwise after 10 ms, so a receive loop still neither spins nor
// overshoots by much. Writes have no limit (a serial line drains at its own speed, flow control
// being off).
constexpr SerialTimeouts kSerialDefaultTimeouts{kTimeoutMax, 0, 10, 0, 0};

// Purge flags.
constexpr uint32_t kPurgeTxClear = 0x4;
constexpr uint32_t kPurgeRxClear = 0x8;

// Opens "COM<n>:" (n from 1, "COM" in any case) exclusively: a second open of the same device
// fails. Any other name fails. Returns KOR_INVALID_HANDLE on failure; never returns 0.
KOR_HANDLE serial_Open(const char* deviceName);
// Closes the handle and restores the device's settings from before the open. Ends the waits of
// the operations under way on the port and closes only once they are over, so that after it
// returns no operation touches the handle (whose number may go to another file) as this port.
// False for a handle that is no port, or whose close is under way in another thread.
bool serial_Close(KOR_HANDLE port);
// For the library's early unload: forgets every open device (the devices stay open).
void serial_ReleaseAll();

bool serial_GetState(KOR_HANDLE port, SerialLineSettings* settings);
// Applies the record; false (and nothing changes) for values the device cannot take: baud rate
// 0, byte size outside 5..8, an unknown parity or stop-bit value.
bool serial_SetState(KOR_HANDLE port, const SerialLineSettings& settings);

// The device's own time-outs where it keeps them (Windows: what the driver has now, also after
// the program's own change), else the port's record.
bool serial_GetTimeouts(KOR_HANDLE port, SerialTimeouts* timeouts);
bool serial_SetTimeouts(KOR_HANDLE port, const SerialTimeouts& timeouts);

// Discards pending output (kPurgeTxClear) and/or input (kPurgeRxClear).
bool serial_Purge(KOR_HANDLE port, uint32_t flags);

// Writes the whole block in order; true when all of it was written within the write time-out.
bool serial_Write(KOR_HANDLE port, const void* data, size_t count);

// What a one-byte read brought: a byte, nothing (a time-out or a failure of the device), or no
// port at all (never opened, or closed, also while the read waited).
enum class SerialRead { kByte, kNothing, kNoPort };

// Reads at most one byte, and never more from the device, so what follows stays there for the
// program's own calls; kByte with *byte set when a byte came. It returns as soon as a byte is
// there and otherwise waits per the port's read time-outs, or, while they were never set (a
// write of the unchanged record does not count), at most callerLimitMs. A read that fails (for
// example on a hung-up line) still waits out that time, so a caller that loops on it never spins.
// kNoPort returns at once, also when a close ends the wait: a receive then ends.
SerialRead serial_ReadByte(KOR_HANDLE port, uint8_t* byte, uint32_t callerLimitMs);
