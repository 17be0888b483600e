/**
 * @file
 * BrixSDK_CE: the controller library's public C API.
 *
 * Every function runs on the calling thread. Functions that fail return 0 (or the documented
 * failure value) and, where stated, store an error code as the calling thread's last error
 * (kor_GetLastError). Texts are zero-terminated narrow strings in buffers the caller owns; each
 * function states the room it needs. Compiles as C99 and as C++.
 */
#ifndef BRIXSDK_CE_H
#define BRIXSDK_CE_H

#include <stdint.h>

#if defined(_WIN32)
#include <wchar.h>
/** A serial port or event handle: the system's HANDLE. */
typedef void* KOR_HANDLE;
/** A wide character of the platform's names: UTF-16. */
typedef wchar_t KOR_WCHAR;
/** The calling convention of every function: the caller removes the arguments. */
#define KOR_CALL __cdecl
#else
/** A serial port or event handle: the POSIX file descriptor. */
typedef intptr_t KOR_HANDLE;
#ifdef __cplusplus
/** A wide character of the platform's names: UTF-16. */
typedef char16_t KOR_WCHAR;
#else
typedef uint_least16_t KOR_WCHAR;
#endif
/** The calling convention of every function: the platform's standard C one. */
#define KOR_CALL
#endif

#if defined(_WIN32)
/** Marks an exported function of the library. */
#define KOR_API KOR_CALL
#else
/** Marks an exported function of the library. */
#define KOR_API __attribute__((visibility("default")))
#endif

/** The port handle of a failed open. */
#define KOR_INVALID_HANDLE ((KOR_HANDLE)(intptr_t)-1)

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Error codes ---------------------------------------------------------------------------- */
#define KOR_ERR_SUCCESS 0x00000u /**< no error */
#define KOR_ERR_UNKNOWN 0x00001u /**< unknown error */
#define KOR_ERR_SLOT_REGISTERED \
  0x10001u /**< the slot already has a registered interrupt callback */
#define KOR_ERR_SLOT_NOT_REGISTERED 0x10002u /**< the slot has no registered interrupt callback */
#define KOR_ERR_UNKNOWN_MODULE 0x10003u    /**< the module in the slot cannot serve the operation */
#define KOR_ERR_MODULE_NOT_EXISTS 0x10004u /**< no module */
#define KOR_ERR_EEPROM_ADDRESS 0x11001u    /**< EEPROM address or range outside the EEPROM */
#define KOR_ERR_SRAM_ADDRESS 0x11002u      /**< SRAM address or range outside the SRAM */
#define KOR_ERR_MEMORY_TYPE 0x11003u       /**< unknown memory type */
#define KOR_ERR_WDT_INVALID_VALUE 0x12001u /**< watchdog arguments not accepted */
#define KOR_ERR_WDT_NOT_EXISTS 0x12002u    /**< no watchdog hardware found */
#define KOR_ERR_WDT_INIT 0x12003u          /**< the watchdog hardware could not be initialised */
#define KOR_ERR_INTR_CREATE_EVENT 0x13001u /**< the slot's interrupt event could not be created */
#define KOR_ERR_UART_CHECKSUM 0x14001u     /**< received line fails its checksum */
#define KOR_ERR_UART_READ_TIMEOUT 0x14002u /**< reception timed out */
#define KOR_ERR_UART_RESPONSE \
  0x14003u /**< no reply, or a reply that is not the expected acknowledgement */
#define KOR_ERR_UART_UNDER_RANGE \
  0x14004u /**< the module reported an analog input under its range */
#define KOR_ERR_UART_EXCEED_RANGE \
  0x14005u                                /**< the module reported an analog input over its range */
#define KOR_ERR_UART_OPEN 0x14006u        /**< the serial port could not be opened */
#define KOR_ERR_IO_NOT_SUPPORTED 0x15001u /**< the I/O module does not support the function */
#define KOR_ERR_IO_CARD_UNSUPPORTED 0x15002u /**< the function does not support the I/O module */
#define KOR_ERR_IO_SLOT_RANGE 0x15003u       /**< slot number out of range */
#define KOR_ERR_IO_CHANNEL_RANGE 0x15004u    /**< channel number out of range */
#define KOR_ERR_IO_GAIN_RANGE 0x15005u       /**< gain value out of range */
#define KOR_ERR_IO_INTERRUPT_MODE \
  0x15006u                              /**< the controller does not support the interrupt mode */
#define KOR_ERR_IO_VALUE_RANGE 0x15007u /**< input value out of range */
#define KOR_ERR_IO_INPUT_CHANNEL_RANGE 0x15008u /**< input channel out of range */

/* ---- Last error and messages --------------------------------------------------------------- */

/** Returns the calling thread's last error code (0 for a thread that never stored one). */
KOR_API uint32_t kor_GetLastError(void);
/** Stores any 32-bit code as the calling thread's last error. */
KOR_API void kor_SetLastError(uint32_t code);
/** Forgets the calling thread's last error; the next get reads 0. */
KOR_API void kor_ClearLastError(void);
/** Copies the English message of a known code into text (room: 44 bytes); an unknown code, 0
 * included, leaves text untouched. Does not touch the last error. */
KOR_API void kor_GetErrorMessage(uint32_t code, char* text);

/* ---- Raw port access and backplane ---------------------------------------------------------- */

/** Reads one byte from I/O port (low 16 bits); returns 0..255. */
KOR_API int32_t _kor_inp(int32_t port);
/** Writes the low byte of value to I/O port (low 16 bits). */
KOR_API void _kor_outp(int32_t port, int32_t value);
/** Returns the port of a slot register: (low 8 bits of slot + 4) * 0x800 + offset. */
KOR_API int32_t _kor_slot_addr(int32_t slot, int32_t offset);
/** Reads the byte at slot base + offset; returns 0..255. */
KOR_API int32_t _kor_slot_inp(int32_t slot, int32_t offset);
/** Writes the low byte of value to slot base + offset. */
KOR_API void _kor_slot_outp(int32_t slot, int32_t offset, int32_t value);
/** Returns the slot base, (low 8 bits of slot + 4) * 0x800. */
KOR_API int32_t _kor_get_slot_offset(int32_t slot);
/** Returns the base address of the port map, 0. */
KOR_API int32_t _kor_get_base_address(void);

/** Slots a backplane can have, numbered 0..7. */
#define KOR_SLOT_COUNT 8

/** Returns the number of slots that the backplane's slot code (port 0x7023) stands for. */
KOR_API int32_t kor_GetSlotCount(void);
/** Writes the backplane version as "1.0.<n>.0" into text (room: 10 bytes). */
KOR_API void kor_GetBackplaneID(char* text);
/** Returns the DIP switch, one bit per switch (1 = on), 0..255. */
KOR_API int32_t kor_GetDIPSwitch(void);
/** Writes value to the retrigger register (port 0x7006). */
KOR_API void kor_EnableRetrigger(uint8_t value);
/** Writes the end-of-interrupt register (0xFF to port 0x7003). */
KOR_API void kor_EOI(void);
/** Resets the backplane: interrupts of trigger type 0 off and cleared, mask off, end of
 * interrupt. */
KOR_API void kor_ResetBackplane(void);
/** The same function as kor_ResetBackplane, under its second name. */
KOR_API void kor_ResetSystemToDefault(void);
/** Routes the internal serial line to slot (its low 5 bits; 8..31 select no slot). */
KOR_API void kor_ChangeSlot(int32_t slot);

/* ---- Delays --------------------------------------------------------------------------------- */

/** Busy-waits the low 16 bits of microseconds at the highest thread priority, measured with the
 * performance counter; returns the time waited in seconds. Leaves the thread at normal priority.
 * Without a performance counter it returns 0 at once. */
KOR_API float _kor_delay(uint32_t microseconds);
/** Busy-waits count fixed delay units (48 loop passes each). */
KOR_API void _kor_us_delay(uint32_t count);

/* ---- Module identification ------------------------------------------------------------------ */

/** Writes the name of the module in slot into name (room: 13 bytes): its model number and
 * suffix, "SX Module", "" for an empty slot or "Invalid slot". Returns the model code, 0xFF for
 * an SX module, 0 for an empty or invalid slot. */
KOR_API int32_t kor_GetModuleName(int32_t slot, char* name);
/** Returns the module type code of the module in slot, or 0 for an empty or invalid slot. */
KOR_API int32_t kor_GetModuleType(int32_t slot);
/** Port 0: returns 1 when slot (0..7) holds a module. Other ports: returns 1 when the remote
 * module at address (minus 4096 when 4096 or more) answers the presence query. */
KOR_API int32_t kor_ModuleExists(KOR_HANDLE port, int32_t address);

/* ---- Parallel-bus digital I/O --------------------------------------------------------------- */

/** Writes value to a parallel-bus module with count (4..8, 16 or 32) outputs and keeps it as the
 * slot's output shadow; returns 1, or 0 for another count or a slot above 7. */
KOR_API int32_t _kor_WriteDO(int32_t slot, int32_t count, uint32_t value);
/** Returns the slot's output shadow (count is ignored); 0 for a slot above 7. */
KOR_API uint32_t _kor_ReadDO(int32_t slot, int32_t count);
/** Sets (state != 0) or clears output bit (0..31) of the slot; returns 1, or 0 for a count that
 * is not 4..8, 16 or 32, a bit above 31 or a slot above 7. */
KOR_API int32_t _kor_WriteDOBit(int32_t slot, int32_t count, int32_t bit, int32_t state);
/** Returns the inputs of a parallel-bus module with count inputs (0 for a negative count or a
 * slot above 7). */
KOR_API uint32_t _kor_ReadDI(int32_t slot, int32_t count);

/* ---- Serial ports --------------------------------------------------------------------------- */

/** Opens a serial port from "name,baud,parity,databits,stopbits" (NULL: "COM1,115200,N,8,1").
 * Returns the port handle, or KOR_INVALID_HANDLE with KOR_ERR_UART_OPEN. */
KOR_API KOR_HANDLE uart_Open(const char* config);
/** As uart_Open, without rebuilding the string first (NULL: "COM1:,115200,N,8,1"). */
KOR_API KOR_HANDLE uart_OpenEx(const char* config);
/** Forgets the port's settings and closes the handle; returns 1 if the close succeeded. */
KOR_API int32_t uart_Close(KOR_HANDLE port);
/** Sets time-outs by type: 0 port read and write and receive time-out, 1 receive time-out only,
 * 2 port read, 3 port write. Returns the result of writing the port's time-outs. */
KOR_API int32_t uart_SetTimeOut(KOR_HANDLE port, uint32_t milliseconds, uint32_t type);
/** Sets the port's terminator text (up to 255 characters; "" allowed); 0 for an unknown port. */
KOR_API int32_t uart_SetTerminator(KOR_HANDLE port, const char* terminator);
/** Turns the port's two-digit checksum on (flag != 0) or off; 0 for an unknown port. */
KOR_API int32_t uart_EnableCheckSum(KOR_HANDLE port, int32_t flag);
/** Writes text as it stands; returns 1 if the write succeeded. */
KOR_API int32_t uart_Write(KOR_HANDLE port, const char* text);
/** Sends command with the port's checksum and terminator; returns 1 if the write succeeded. */
KOR_API int32_t uart_Send(KOR_HANDLE port, const char* command);
/** Receives one reply into reply, keeping its checksum digits; returns 1, or 0 with
 * KOR_ERR_UART_READ_TIMEOUT or KOR_ERR_UART_CHECKSUM and an empty reply. */
KOR_API int32_t uart_Read(KOR_HANDLE port, char* reply);
/** As uart_Read, but without the checksum digits. */
KOR_API int32_t uart_Recv(KOR_HANDLE port, char* reply);
/** Discards pending input and output, sends command and receives its reply (without checksum
 * digits) into reply; returns 1 if a reply arrived intact. */
KOR_API int32_t uart_SendCmd(KOR_HANDLE port, const char* command, char* reply);
/** Sends count raw bytes (at most 2048) after discarding pending input and output. */
KOR_API int32_t uart_BinSend(KOR_HANDLE port, const uint8_t* data, uint32_t count);
/** Receives exactly count raw bytes into buffer; returns 1, or 0 with KOR_ERR_UART_READ_TIMEOUT. */
KOR_API int32_t uart_BinRecv(KOR_HANDLE port, uint8_t* buffer, uint32_t count);
/** Sends a raw block, pauses 3 ms and receives replyCount bytes; the result is the receive's. */
KOR_API int32_t uart_BinSendCmd(KOR_HANDLE port, const uint8_t* data, uint32_t count,
                                uint8_t* reply, uint32_t replyCount);

/* ---- Module command protocol: SX modules in slots (korsx_) and remote modules (tesk_) -------- */
/* The first two arguments are the port handle and the target: the slot (0..7) for korsx_, the
 * module address (0..255) for tesk_. All return 1 on success, 0 on failure; outputs are written
 * only after an accepted reply. tesk_ functions store KOR_ERR_UART_RESPONSE on every failed
 * exchange or refused reply. Refused before anything is sent: a tesk_ address outside 0..255
 * (KOR_ERR_IO_SLOT_RANGE), a channel its command field cannot carry or an output count no
 * command has (KOR_ERR_IO_CHANNEL_RANGE), an analog output value of magnitude 10^10 and more or
 * not finite (KOR_ERR_IO_VALUE_RANGE). */

/** Selects slot, exchanges any command with its SX module; 1 for a reply starting '>' or '!'. */
KOR_API int32_t korsx_SendCmd(KOR_HANDLE port, int32_t slot, const char* command, char* reply);

/** Sets all outputs of the SX module in slot (outputCount 4, 8, 16 or 32 for SX modules, else
 * KOR_ERR_IO_CHANNEL_RANGE). */
KOR_API int32_t korsx_WriteDO(KOR_HANDLE port, int32_t slot, int32_t outputCount, uint32_t value);
/** Sets output channel of the SX module in slot on (state != 0, sent as given) or off. */
KOR_API int32_t korsx_WriteDOBit(KOR_HANDLE port, int32_t slot, int32_t channel,
                                 int32_t outputCount, int32_t state);
/** Reads the inputs and outputs of the SX module in slot into inputs and outputs. */
KOR_API int32_t korsx_ReadDIO(KOR_HANDLE port, int32_t slot, int32_t inputCount,
                              int32_t outputCount, uint32_t* inputs, uint32_t* outputs);
/** Reads the inputs of the SX module in slot. */
KOR_API int32_t korsx_ReadDI(KOR_HANDLE port, int32_t slot, int32_t inputCount, uint32_t* inputs);
/** Reads the outputs of the SX module in slot. */
KOR_API int32_t korsx_ReadDO(KOR_HANDLE port, int32_t slot, int32_t outputCount, uint32_t* outputs);
/** Reads the latched inputs and outputs of the SX module in slot (latch: one decimal digit). */
KOR_API int32_t korsx_ReadDIOLatch(KOR_HANDLE port, int32_t slot, int32_t inputCount,
                                   int32_t outputCount, int32_t latch, uint32_t* inputLatch,
                                   uint32_t* outputLatch);
/** Reads the latched inputs of the SX module in slot. */
KOR_API int32_t korsx_ReadDILatch(KOR_HANDLE port, int32_t slot, int32_t inputCount, int32_t latch,
                                  uint32_t* inputLatch);
/** Clears the latches of the SX module in slot. */
KOR_API int32_t korsx_ClearDIOLatch(KOR_HANDLE port, int32_t slot);
/** Clears the latches of the SX module in slot (the same command as the DIO form). */
KOR_API int32_t korsx_ClearDILatch(KOR_HANDLE port, int32_t slot);
/** Reads the counter of input channel of the SX module in slot into count. */
KOR_API int32_t korsx_ReadDICNT(KOR_HANDLE port, int32_t slot, int32_t channel, int32_t inputCount,
                                uint32_t* count);
/** Clears the counter of input channel of the SX module in slot. */
KOR_API int32_t korsx_ClearDICNT(KOR_HANDLE port, int32_t slot, int32_t channel,
                                 int32_t inputCount);
/** Analog reads store KOR_ERR_UART_UNDER_RANGE / KOR_ERR_UART_EXCEED_RANGE for the module's
 * out-of-range texts (the single reads then return 0 with the value stored). */
KOR_API int32_t korsx_ReadAI(KOR_HANDLE port, int32_t slot, int32_t channel, int32_t channelCount,
                             float* value);
/** Reads analog input channel of the SX module in slot as a raw reading 0..0xFFFF (range codes as
 * ReadAI). */
KOR_API int32_t korsx_ReadAIHex(KOR_HANDLE port, int32_t slot, int32_t channel,
                                int32_t channelCount, uint32_t* value);
/** The all-channel reads write one element per reply field; values needs room for every channel
 * of the module (at most 32 elements are written). The reply decides the count, so a reply in
 * another data format or mangled on the line can carry more fields than the module has
 * channels: give values room for 32 elements, or the call may write past a smaller array. */
KOR_API int32_t korsx_ReadAIAll(KOR_HANDLE port, int32_t slot, float* values);
/** Reads all analog inputs of the SX module in slot as raw readings (0x7FFF over, 0x8000 under
 * range). */
KOR_API int32_t korsx_ReadAIAllHex(KOR_HANDLE port, int32_t slot, uint32_t* values);
/** Writes analog output channel of the SX module in slot; values of magnitude 10^10 and more
 * are refused (KOR_ERR_IO_VALUE_RANGE). */
KOR_API int32_t korsx_WriteAO(KOR_HANDLE port, int32_t slot, int32_t channel, int32_t channelCount,
                              float value);
/** Reads back analog output channel of the SX module in slot. */
KOR_API int32_t korsx_ReadAO(KOR_HANDLE port, int32_t slot, int32_t channel, int32_t channelCount,
                             float* value);
/** Reads counter channel of the SX module in slot. */
KOR_API int32_t korsx_ReadCNT(KOR_HANDLE port, int32_t slot, int32_t channel, uint32_t* value);
/** Clears counter channel of the SX module in slot. */
KOR_API int32_t korsx_ClearCNT(KOR_HANDLE port, int32_t slot, int32_t channel);
/** Reads the overflow of counter channel of the SX module in slot. */
KOR_API int32_t korsx_ReadCNTOverflow(KOR_HANDLE port, int32_t slot, int32_t channel,
                                      int32_t* overflow);

/** Sets all outputs of the remote module at address (outputCount 4, 8, 16 or 32 for SX modules,
 * else KOR_ERR_IO_CHANNEL_RANGE). */
KOR_API int32_t tesk_WriteDO(KOR_HANDLE port, int32_t address, int32_t outputCount, uint32_t value);
/** Sets output channel of the remote module at address on (state != 0, sent as given) or off. */
KOR_API int32_t tesk_WriteDOBit(KOR_HANDLE port, int32_t address, int32_t channel,
                                int32_t outputCount, int32_t state);
/** Reads the inputs and outputs of the remote module at address into inputs and outputs. */
KOR_API int32_t tesk_ReadDIO(KOR_HANDLE port, int32_t address, int32_t inputCount,
                             int32_t outputCount, uint32_t* inputs, uint32_t* outputs);
/** Reads the inputs of the remote module at address. */
KOR_API int32_t tesk_ReadDI(KOR_HANDLE port, int32_t address, int32_t inputCount, uint32_t* inputs);
/** Reads the outputs of the remote module at address. */
KOR_API int32_t tesk_ReadDO(KOR_HANDLE port, int32_t address, int32_t outputCount,
                            uint32_t* outputs);
/** Reads the latched inputs and outputs of the remote module at address (latch: one decimal digit).
 */
KOR_API int32_t tesk_ReadDIOLatch(KOR_HANDLE port, int32_t address, int32_t inputCount,
                                  int32_t outputCount, int32_t latch, uint32_t* inputLatch,
                                  uint32_t* outputLatch);
/** Reads the latched inputs of the remote module at address. */
KOR_API int32_t tesk_ReadDILatch(KOR_HANDLE port, int32_t address, int32_t inputCount,
                                 int32_t latch, uint32_t* inputLatch);
/** Clears the latches of the remote module at address. */
KOR_API int32_t tesk_ClearDIOLatch(KOR_HANDLE port, int32_t address);
/** Clears the latches of the remote module at address (the same command as the DIO form). */
KOR_API int32_t tesk_ClearDILatch(KOR_HANDLE port, int32_t address);
/** Reads the counter of input channel of the remote module at address into count. */
KOR_API int32_t tesk_ReadDICNT(KOR_HANDLE port, int32_t address, int32_t channel,
                               int32_t inputCount, uint32_t* count);
/** Clears the counter of input channel of the remote module at address. */
KOR_API int32_t tesk_ClearDICNT(KOR_HANDLE port, int32_t address, int32_t channel,
                                int32_t inputCount);
/** Reads analog input channel of the remote module at address in engineering units; an out-of-range
 * reading stores its value and returns 0 with KOR_ERR_UART_UNDER_RANGE or
 * KOR_ERR_UART_EXCEED_RANGE. */
KOR_API int32_t tesk_ReadAI(KOR_HANDLE port, int32_t address, int32_t channel, int32_t channelCount,
                            float* value);
/** Reads analog input channel of the remote module at address as a raw reading 0..0xFFFF (range
 * codes as ReadAI). */
KOR_API int32_t tesk_ReadAIHex(KOR_HANDLE port, int32_t address, int32_t channel,
                               int32_t channelCount, uint32_t* value);
/** Reads all analog inputs of the remote module at address into values (at most 32 elements); the
 * result stays 1 and the last error names the last out-of-range channel. */
KOR_API int32_t tesk_ReadAIAll(KOR_HANDLE port, int32_t address, float* values);
/** Reads all analog inputs of the remote module at address as raw readings (0x7FFF over, 0x8000
 * under range). */
KOR_API int32_t tesk_ReadAIAllHex(KOR_HANDLE port, int32_t address, uint32_t* values);
/** Writes analog output channel of the remote module at address; values of magnitude 10^10
 * and more are refused (KOR_ERR_IO_VALUE_RANGE). */
KOR_API int32_t tesk_WriteAO(KOR_HANDLE port, int32_t address, int32_t channel,
                             int32_t channelCount, float value);
/** Reads back analog output channel of the remote module at address. */
KOR_API int32_t tesk_ReadAO(KOR_HANDLE port, int32_t address, int32_t channel, int32_t channelCount,
                            float* value);
/** Reads counter channel of the remote module at address. */
KOR_API int32_t tesk_ReadCNT(KOR_HANDLE port, int32_t address, int32_t channel, uint32_t* value);
/** Clears counter channel of the remote module at address. */
KOR_API int32_t tesk_ClearCNT(KOR_HANDLE port, int32_t address, int32_t channel);
/** Reads the overflow of counter channel of the remote module at address. */
KOR_API int32_t tesk_ReadCNTOverflow(KOR_HANDLE port, int32_t address, int32_t channel,
                                     int32_t* overflow);

/** The module address of remote module 0 in kor_ModuleExists and the unified I/O functions:
 * remote module n is KOR_REMOTE_ADDRESS_BASE + n. */
#define KOR_REMOTE_ADDRESS_BASE 4096
/** Remote modules answer at addresses 0..255, the two hexadecimal digits of a command. */
#define KOR_REMOTE_MODULE_COUNT 256
/** The module name query as uart_SendCmd sends it, formatted with the module's address
 * (0..255); any intact reply tells that the module is there. */
#define KOR_NAME_QUERY_FORMAT "$%02XM"

/* ---- Unified I/O: address 4096 and above is remote module (address - 4096) on port; below,
 * a slot: identification byte 0xFF goes to the SX module, anything else to the parallel bus.
 * Slot addresses whose low 8 bits are above 7, and remote ones above 4096 + 255, fail with
 * KOR_ERR_IO_SLOT_RANGE. */

/** Sets all outputs of the module at address; parallel bus: the result of `_kor_WriteDO`. */
KOR_API int32_t kor_WriteDO(KOR_HANDLE port, int32_t address, int32_t outputCount, uint32_t value);
/** Sets one output of the module at address; parallel bus: the result of `_kor_WriteDOBit`. Note
 * the order: output count before channel (the korsx_/tesk_ forms take the channel first). */
KOR_API int32_t kor_WriteDOBit(KOR_HANDLE port, int32_t address, int32_t outputCount,
                               int32_t channel, int32_t state);
/** Reads the outputs of the module at address; parallel bus: stores the output shadow and returns
 * 0, no error code. */
KOR_API int32_t kor_ReadDO(KOR_HANDLE port, int32_t address, int32_t outputCount,
                           uint32_t* outputs);
/** Reads the inputs of the module at address; parallel bus: stores `_kor_ReadDI` and returns 1. */
KOR_API int32_t kor_ReadDI(KOR_HANDLE port, int32_t address, int32_t inputCount, uint32_t* inputs);
/** Reads the inputs and outputs of the module at address into inputs and outputs; parallel bus:
 * stores the shadow and the inputs, then 0 with KOR_ERR_UNKNOWN_MODULE. */
KOR_API int32_t kor_ReadDIO(KOR_HANDLE port, int32_t address, int32_t inputCount,
                            int32_t outputCount, uint32_t* inputs, uint32_t* outputs);
/** Reads the latched inputs of the module at address; parallel bus: 0 with KOR_ERR_UNKNOWN_MODULE.
 */
KOR_API int32_t kor_ReadDILatch(KOR_HANDLE port, int32_t address, int32_t inputCount, int32_t latch,
                                uint32_t* inputLatch);
/** Clears the latches of the module at address; parallel bus: 0 with KOR_ERR_UNKNOWN_MODULE. */
KOR_API int32_t kor_ClearDILatch(KOR_HANDLE port, int32_t address);
/** Reads the latched inputs and outputs of the module at address; parallel bus: 0 with
 * KOR_ERR_UNKNOWN_MODULE. */
KOR_API int32_t kor_ReadDIOLatch(KOR_HANDLE port, int32_t address, int32_t inputCount,
                                 int32_t outputCount, int32_t latch, uint32_t* inputLatch,
                                 uint32_t* outputLatch);
/** Clears the latches of the module at address; parallel bus: 0 with KOR_ERR_UNKNOWN_MODULE. */
KOR_API int32_t kor_ClearDIOLatch(KOR_HANDLE port, int32_t address);
/** Reads the counter of input channel of the module at address into count; parallel bus: 0 with
 * KOR_ERR_UNKNOWN_MODULE. */
KOR_API int32_t kor_ReadDICNT(KOR_HANDLE port, int32_t address, int32_t channel, int32_t inputCount,
                              uint32_t* count);
/** Clears the counter of input channel of the module at address; parallel bus: 0 with
 * KOR_ERR_UNKNOWN_MODULE. */
KOR_API int32_t kor_ClearDICNT(KOR_HANDLE port, int32_t address, int32_t channel,
                               int32_t inputCount);
/** Writes analog output channel of the module at address; parallel bus: 0 with
 * KOR_ERR_UNKNOWN_MODULE. */
KOR_API int32_t kor_WriteAO(KOR_HANDLE port, int32_t address, int32_t channel, int32_t channelCount,
                            float value);
/** Reads back analog output channel of the module at address; parallel bus: 0 with
 * KOR_ERR_UNKNOWN_MODULE. */
KOR_API int32_t kor_ReadAO(KOR_HANDLE port, int32_t address, int32_t channel, int32_t channelCount,
                           float* value);
/** Reads analog input channel of the module at address in engineering units; parallel bus: 0 with
 * KOR_ERR_UNKNOWN_MODULE. */
KOR_API int32_t kor_ReadAI(KOR_HANDLE port, int32_t address, int32_t channel, int32_t channelCount,
                           float* value);
/** Reads analog input channel of the module at address as a raw reading 0..0xFFFF; parallel bus: 0
 * with KOR_ERR_UNKNOWN_MODULE. */
KOR_API int32_t kor_ReadAIHex(KOR_HANDLE port, int32_t address, int32_t channel,
                              int32_t channelCount, uint32_t* value);
/** Reads all analog inputs of the module at address into values; parallel bus: 0 with
 * KOR_ERR_UNKNOWN_MODULE. */
KOR_API int32_t kor_ReadAIAll(KOR_HANDLE port, int32_t address, float* values);
/** Reads all analog inputs of the module at address as raw readings; parallel bus: 0 with
 * KOR_ERR_UNKNOWN_MODULE. */
KOR_API int32_t kor_ReadAIAllHex(KOR_HANDLE port, int32_t address, uint32_t* values);
/** Reads counter channel of the module at address; parallel bus: 0 with KOR_ERR_UNKNOWN_MODULE. */
KOR_API int32_t kor_ReadCNT(KOR_HANDLE port, int32_t address, int32_t channel, uint32_t* value);
/** Clears counter channel of the module at address; parallel bus: 0 with KOR_ERR_UNKNOWN_MODULE. */
KOR_API int32_t kor_ClearCNT(KOR_HANDLE port, int32_t address, int32_t channel);
/** Reads the overflow of counter channel of the module at address; parallel bus: 0 with
 * KOR_ERR_UNKNOWN_MODULE. */
KOR_API int32_t kor_ReadCNTOverflow(KOR_HANDLE port, int32_t address, int32_t channel,
                                    int32_t* overflow);

/* ---- Slot interrupts ------------------------------------------------------------------------ */

/* Slots are 0..7 after cutting the number to its low 8 bits; other slots are refused (result 0,
 * nothing done, no error code). */
/** A slot callback; a non-zero result makes the service thread acknowledge the interrupt. */
typedef int32_t(KOR_CALL* KOR_SLOT_CALLBACK)(void);

/** Stores the slot's trigger type (0, 1 or 2; anything else stores 0). */
KOR_API void kor_SetTriggerType(int32_t slot, int32_t type);
/** Sets the thread priority (0 highest .. 7 idle, 3 normal) of the slot's service thread, now and
 * for threads started later; 1, or 0 for a priority outside 0..7 (no error code). */
KOR_API int32_t kor_SetSlotInterruptPriority(int32_t slot, int32_t priority);
/** Returns the slot's event handle, or 0 for none. */
KOR_API KOR_HANDLE kor_GetSlotInterruptEvent(int32_t slot);
/** Replaces the slot's event handle (the old one is not closed). */
KOR_API void kor_SetSlotInterruptEvent(int32_t slot, KOR_HANDLE event);
/** Opens the slot's named event; 1, or 0 with KOR_ERR_INTR_CREATE_EVENT. */
KOR_API int32_t kor_InterruptInitialize(int32_t slot);
/** Acknowledges the slot's interrupt (clear register of its trigger type, end of interrupt). */
KOR_API void kor_InterruptDone(int32_t slot);
/** Enables (enable != 0) or disables the slot's interrupt. */
KOR_API void kor_EnableSlotInterrupt(int32_t slot, int32_t enable);
/** Registers callback for the slot and starts its service thread; 1, or 0 with
 * KOR_ERR_SLOT_REGISTERED or KOR_ERR_INTR_CREATE_EVENT. */
KOR_API int32_t kor_RegisterSlotInterrupt(int32_t slot, KOR_SLOT_CALLBACK callback);
/** Disables the slot's interrupt, stops its service thread and closes its event; 1, or 0 with
 * KOR_ERR_SLOT_NOT_REGISTERED. */
KOR_API int32_t kor_UnregisterSlotInterrupt(int32_t slot);

/* ---- Watchdogs: 0 the board watchdog, 1 the Super I/O watchdog ------------------------------ */

/** Starts a watchdog with time (board: count 0..63; Super I/O: seconds 1..15359); 1, or 0 with
 * KOR_ERR_WDT_INVALID_VALUE, KOR_ERR_WDT_NOT_EXISTS or KOR_ERR_WDT_INIT. */
KOR_API int32_t kor_EnableWatchDog(int32_t watchdog, uint32_t time);
/** Stops the watchdog (unknown numbers: nothing). */
KOR_API void kor_DisableWatchDog(int32_t watchdog);
/** Refreshes the watchdog: board, a read of its register; Super I/O, a read of its refresh
 * port (nothing before the port is known). */
KOR_API void kor_RefreshWatchDog(int32_t watchdog);
/** Returns the watchdog's time (1 for an unknown watchdog). */
KOR_API uint32_t kor_GetWatchDogTime(int32_t watchdog);
/** Returns 1 while the library has the watchdog running, else 0 (1 for an unknown watchdog). */
KOR_API int32_t kor_GetWatchDogState(int32_t watchdog);
/** Changes the watchdog's time (board: 0..63; Super I/O: 1..15359 s, only stored while the
 * watchdog is stopped); 1, or 0 with KOR_ERR_WDT_INVALID_VALUE. */
KOR_API int32_t kor_SetWatchDogTime(int32_t watchdog, uint32_t time);

/* ---- Memories: type 0 SRAM (512 KiB), type 1 EEPROM (16 KiB) -------------------------------- */

/** Reads length bytes at address into buffer; 1, or 0 with KOR_ERR_MEMORY_TYPE,
 * KOR_ERR_SRAM_ADDRESS or KOR_ERR_EEPROM_ADDRESS. */
KOR_API int32_t kor_ReadMemory(uint32_t address, uint8_t* buffer, uint32_t length, uint32_t type);
/** Writes length bytes of buffer at address; results as kor_ReadMemory. */
KOR_API int32_t kor_WriteMemory(uint32_t address, const uint8_t* buffer, uint32_t length,
                                uint32_t type);
/** Returns the size of the memory in bytes, or 0 with KOR_ERR_MEMORY_TYPE. */
KOR_API uint32_t kor_GetMemorySize(uint32_t type);
/** Switches the EEPROM on (enable != 0) or off. */
KOR_API void kor_EnableEEPROM(int32_t enable);

/* ---- Identity and utilities ----------------------------------------------------------------- */

/** Writes the controller's 64-bit serial number as 16 hexadecimal digits (room: 17 bytes). When
 * no valid number could be read, stores KOR_ERR_UNKNOWN and writes the last digits read. */
KOR_API void kor_GetSerialNumber(char* text);
/** Returns the rotary switch, 0..15. */
KOR_API int32_t kor_GetRotaryID(void);
/** Writes the library version "1.0.1.7" (room: 8 bytes). */
KOR_API void kor_GetSDKVersion(char* text);
/** Returns 1 when this library satisfies an application that needs version (0x01000107 form). */
KOR_API int32_t kor_CheckSDKVersion(uint32_t version);
/** Writes the CPU board version "1.0.<n>.0" (room: 9 bytes). */
KOR_API void kor_GetCPUVersion(char* text);
/** Writes the operating system version text (room: up to 2048 bytes). */
KOR_API void kor_GetOSVersion(char* text);
/** Writes the hardware address of adapter index (1 or 2) as "XX-XX-XX-XX-XX-XX" (room: 18). */
KOR_API void kor_GetMacAddress(int32_t index, char* text);
/** Returns 1 when battery index (1 or 2) is good, else 0. */
KOR_API int32_t kor_GetBatteryLevel(int32_t index);
/** Converts wide text to the system code page (room: up to 2048 bytes); returns the bytes
 * written, terminator included, or 0. */
KOR_API int32_t kor_WideToAnsiString(const KOR_WCHAR* wide, char* narrow);
/** Converts narrow text to wide text (room: up to 2048 characters); returns the characters
 * written, terminator included, or 0. */
KOR_API int32_t kor_AnsiToWideString(const char* narrow, KOR_WCHAR* wide);
/** Dispatches at most one waiting message of the calling thread's queue. */
KOR_API void kor_DoEvents(void);
/** Restarts the controller (the virtual controller on a host). */
KOR_API void kor_Reboot(void);

#ifdef __cplusplus
}
#endif

#endif /* BRIXSDK_CE_H */
