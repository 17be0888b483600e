// The hooks through which the OS-independent half of the serial device (serial_port.cpp) reaches
// the OS: each OS implements them once (linux/serial_linux.cpp, win32/serial_win32.cpp) and they
// do nothing but OS calls. The shared half keeps the port records, the settings and time-out
// records, adoption, the read-wait rule and the settings observer. A handle is the one the
// application sees; each hook that takes an OsPort runs while the port is held (see
// serial_port_table.h), so the port is not closed under it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "BrixSDK_CE.h"
#include "platform/serial_device.h"

// What the OS keeps of an open device: its settings from before the open, the means to end its
// waits. Defined by each OS; never copied.
struct OsPort;

// No deadline: the wait has no limit.
constexpr int64_t kNoDeadline = -1;

// The device that "COM<number>:" opens when no virtual line is registered under the number.
std::string serialos_DefaultPath(int number);

// Opens path exclusively and raw, leaving the device's time-outs as they are; sets *handle,
// *settings and, where the device keeps time-outs, *timeouts (what the device has now). Null
// when it cannot be opened (nothing is left open).
std::shared_ptr<OsPort> serialos_Open(const std::string& path, KOR_HANDLE* handle,
                                      SerialLineSettings* settings, SerialTimeouts* timeouts);
// A serial device the application opened itself, with *settings and *timeouts set as for an
// open; null for any other handle, which is left untouched.
std::shared_ptr<OsPort> serialos_Adopt(KOR_HANDLE handle, SerialLineSettings* settings,
                                       SerialTimeouts* timeouts);
// True while the handle still names the device of port.
bool serialos_Current(KOR_HANDLE handle, const OsPort& port);
// Ends the waits under way on the port (called under the table's lock, so it must not block).
void serialos_Wake(KOR_HANDLE handle, OsPort& port);
// Restores the settings from before the open and closes the handle.
bool serialos_Close(KOR_HANDLE handle, OsPort& port);
// For the library's early unload: forgets what the OS half keeps beside the ports.
void serialos_ReleaseAll();

bool serialos_ApplySettings(KOR_HANDLE handle, OsPort& port, const SerialLineSettings& settings);
// Sets *timeouts to the device's own where it keeps time-outs; leaves it as it is elsewhere.
void serialos_DeviceTimeouts(KOR_HANDLE handle, OsPort& port, SerialTimeouts* timeouts);
// Gives the device the record where the device keeps time-outs; only serial_SetTimeouts calls it.
bool serialos_ApplyTimeouts(KOR_HANDLE handle, OsPort& port, const SerialTimeouts& timeouts);
bool serialos_Purge(KOR_HANDLE handle, OsPort& port, bool output, bool input);
// Writes the whole block in order by deadlineNs (where the device does not count the write
// time-outs it was given itself); false when not all of it went out.
bool serialos_Write(KOR_HANDLE handle, OsPort& port, const void* data, size_t count,
                    int64_t deadlineNs);
// One byte, as soon as it is there, and no more from the device, waiting in this layer until the
// read's deadline (never through the device's own time-outs); false on a time-out, a failure or
// the port's close (which ends the wait at once).
bool serialos_ReadByte(KOR_HANDLE handle, OsPort& port, uint8_t* byte, int64_t deadlineNs);

// Sleeps until a time on platform_MonotonicNs.
void serialos_SleepUntilNs(int64_t deadlineNs);
