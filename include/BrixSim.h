/**
 * @file
 * BrixSim: the virtual controller's C API, for tests and tools.
 *
 * One virtual controller exists per process, or one for many processes (see "Served controller"
 * below). It is built from a controller description (TOML, see docs/virtual-controller.md): the
 * file named by BRIX_SIM, or the built-in default. All
 * functions are thread-safe; results of 1 mean success, 0 failure (brixsim_LastError tells why).
 */
#ifndef BRIXSIM_H
#define BRIXSIM_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && defined(BRIXSIM_BUILDING)
#define BRIXSIM_API __declspec(dllexport)
#elif defined(_WIN32)
#define BRIXSIM_API __declspec(dllimport)
#else
/** Marks an exported function of the virtual controller. */
#define BRIXSIM_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Description ---------------------------------------------------------------------------- */

/** Rebuilds the controller from a description file (NULL: the built-in default). Relative paths in
 * it start from the file's folder; the memory and trace files it names must be usable. On an error
 * the controller is left as it was and 0 is returned. */
BRIXSIM_API int brixsim_Reset(const char* path);
/** The same from description text, whose relative paths start from the current folder. */
BRIXSIM_API int brixsim_ResetFromText(const char* toml);
/** Checks a description file as brixsim_Reset would, files it names included, and builds nothing
 * from it (no lines, memory or trace files are touched); 1 when it is valid. */
BRIXSIM_API int brixsim_CheckDescription(const char* path);
/** Why the description BRIX_SIM names was refused when the controller was built ("" when it was
 * accepted, BRIX_SIM is unset, or no controller has been built: the library builds it when it
 * loads with the virtual controller as its port backend), e.g. "FILE: line 4: ...". A process
 * whose description was refused runs a controller without modules, serial lines or chips, on
 * which calls fail. */
BRIXSIM_API const char* brixsim_DescriptionError(void);
/** The built-in default description, as TOML text. */
BRIXSIM_API const char* brixsim_DefaultDescription(void);
/** Why the last failing call of this thread failed ("" when none), e.g. "line 4: ...". */
BRIXSIM_API const char* brixsim_LastError(void);

/* ---- Backplane ------------------------------------------------------------------------------ */

/** Backplane registers a test can set: slot code (port 0x7023, bits 0..2), version (0x7000),
 * DIP switch as switches on (0x7001 reads the complement), battery status port (0x700E). */
BRIXSIM_API void brixsim_SetSlotCode(uint8_t code);
/** Sets the backplane version byte (0x7000). */
BRIXSIM_API void brixsim_SetBackplaneVersion(uint8_t version);
/** Sets the DIP switches that are on, one bit each (0x7001 reads the complement). */
BRIXSIM_API void brixsim_SetDipSwitch(uint8_t switchesOn);
/** Sets the battery status port (0x700E). */
BRIXSIM_API void brixsim_SetBatteryPort(uint8_t value);

/** Slots of the backplane, 0..7: the size of every per-slot array below. */
#define BRIXSIM_SLOTS 8
/** Interrupt trigger types, 0..2: the size of every per-type array below. */
#define BRIXSIM_TRIGGER_TYPES 3

/** Last values the library wrote to backplane registers that cannot be read back on the bus. */
typedef struct BrixSimBackplaneState {
  uint8_t slotSelect;                    /**< 0x7002 */
  uint8_t retrigger;                     /**< 0x7006 */
  uint8_t dipWrite;                      /**< last write to 0x7001 */
  uint8_t enable[BRIXSIM_TRIGGER_TYPES]; /**< 0x7008, 0x700A, 0x700C */
  uint8_t mask;                          /**< 0x7022 */
  uint32_t eoiCount;                     /**< writes to 0x7003 */
} BrixSimBackplaneState;
/** Copies the backplane registers as the model holds them. */
BRIXSIM_API void brixsim_GetBackplaneState(BrixSimBackplaneState* state);

/* ---- Slots ---------------------------------------------------------------------------------- */

/** Plugs a parallel-bus module with identification byte id into slot 0..7 (channel counts from
 * the module catalogue); 0 for a bad slot. */
BRIXSIM_API int brixsim_PlugParallel(int slot, uint8_t id);
/** Empties slot 0..7. */
BRIXSIM_API int brixsim_Unplug(int slot);
/** Sets the inputs of the slot's module (bit n = input n on; the bus reads them inverted). */
BRIXSIM_API int brixsim_SetInputs(int slot, uint32_t inputs);
/** The four output bytes last written to the slot's module, least significant first. */
BRIXSIM_API uint32_t brixsim_GetOutputs(int slot);

/* ---- Port access log ------------------------------------------------------------------------ */

/** One recorded port access. */
typedef struct BrixSimAccess {
  uint16_t port;   /**< the port */
  uint8_t value;   /**< the byte read or written */
  uint8_t isWrite; /**< 1 write, 0 read */
} BrixSimAccess;

/** Starts (on != 0) or stops recording port accesses; starting clears the log. */
BRIXSIM_API void brixsim_LogEnable(int on);
/** Copies up to max recorded accesses into out and returns how many were recorded in all. */
BRIXSIM_API size_t brixsim_LogRead(BrixSimAccess* out, size_t max);

/* ---- Slot interrupts ----------------------------------------------------------------------- */

/** Raises the interrupt of slot 0..7 with trigger type 0..2, as its module would; 0 for a bad slot
 * or type. The interrupt is latched and stays pending until the library writes the slot's bit to
 * the clear register of that type. It is delivered (the slot's named event set once) while it is
 * pending, enabled for that type and unmasked; after a delivery the slot delivers again only once
 * an acknowledge (clear, then end of interrupt) has re-armed it. */
BRIXSIM_API int brixsim_RaiseInterrupt(int slot, int triggerType);

/** The interrupt latches of the backplane and their counters. */
typedef struct BrixSimInterruptState {
  uint8_t pending[BRIXSIM_TRIGGER_TYPES]; /**< latched per trigger type, bit n = slot n */
  uint8_t armed;                          /**< slots that may deliver their next interrupt */
  uint32_t raised[BRIXSIM_SLOTS];         /**< brixsim_RaiseInterrupt calls per slot */
  uint32_t delivered[BRIXSIM_SLOTS];      /**< named event set per slot */
  uint32_t cleared[BRIXSIM_SLOTS];        /**< clear-register writes that carried the slot's bit */
} BrixSimInterruptState;
/** Copies the interrupt latches and counters of every slot. */
BRIXSIM_API void brixsim_GetInterruptState(BrixSimInterruptState* state);

/* ---- Simulated time and reboots ------------------------------------------------------------ */

/** Moves the controller's clock forward. A running watchdog that is not refreshed within its time
 * expires on the way, which is recorded as a reboot. */
BRIXSIM_API void brixsim_AdvanceTime(uint32_t milliseconds);
/** Milliseconds of simulated time since the controller was built. */
BRIXSIM_API uint64_t brixsim_Now(void);
/** on != 0: the clock also follows the host's monotonic clock (checked at every port access and
 * BrixSim.h call); 0: it moves only through brixsim_AdvanceTime. The default is the description's
 * [clock] real_time, else real time for a served controller as its server builds it at the start,
 * and the stepped clock in-process and after a brixsim_Reset... (also one an attached test asks
 * the server for), so a test runs alike in-process and attached. */
BRIXSIM_API void brixsim_SetRealTime(int on);
/** 1 while the clock follows the host's (real time), 0 while it moves only when advanced. */
BRIXSIM_API int brixsim_RealTime(void);

#define BRIXSIM_REBOOT_NONE 0             /**< no reboot yet */
#define BRIXSIM_REBOOT_BOARD_WATCHDOG 1   /**< board watchdog (0xD80A) expired */
#define BRIXSIM_REBOOT_SUPERIO_WATCHDOG 2 /**< Super I/O watchdog expired */
#define BRIXSIM_REBOOT_REQUEST 3          /**< the reboot kernel request */

/** The reboots of the virtual controller. */
typedef struct BrixSimRebootRecord {
  uint32_t count;     /**< reboots since the controller was built */
  uint32_t lastCause; /**< BRIXSIM_REBOOT_..., BRIXSIM_REBOOT_NONE before the first */
  uint64_t lastTime;  /**< simulated milliseconds (brixsim_Now) of the last reboot */
} BrixSimRebootRecord;
/** Copies the reboot record. */
BRIXSIM_API void brixsim_GetRebootRecord(BrixSimRebootRecord* record);
/** Reboots the controller as the given cause would: records it, stops both watchdogs, resets the
 * backplane registers (interrupts off, nothing pending) and the Super I/O chip. Modules and
 * memories keep their state. */
BRIXSIM_API void brixsim_Reboot(uint32_t cause);

/* ---- Watchdogs and the Super I/O chip ------------------------------------------------------ */

/** One count of the board watchdog register (0xD80A, bits 0..5) lasts this long. */
#define BRIXSIM_BOARD_WATCHDOG_COUNT_MS 1000
/** The count bits of the board watchdog register. */
#define BRIXSIM_BOARD_WATCHDOG_COUNT_MASK 0x3F
/** The Super I/O watchdog's unit bit in register 0x72: set, the count is seconds, else minutes. */
#define BRIXSIM_SUPERIO_UNIT_SECONDS 0x80

/** Both watchdogs as the models see them. */
typedef struct BrixSimWatchdogState {
  uint8_t boardRegister;     /**< last value written to 0xD80A */
  uint8_t boardRunning;      /**< bit 7 of it */
  uint32_t boardRemaining;   /**< ms until expiry while running */
  uint32_t boardRefreshes;   /**< reads of 0xD80A */
  uint8_t superioConfigMode; /**< 1 while the chip is in configuration mode */
  uint8_t superioControl;    /**< logical device 7, register 0x71 */
  uint8_t superioConfig;     /**< register 0x72 (bit 7: unit seconds, else minutes) */
  uint8_t superioTimeout;    /**< register 0x73, the count (0: stopped) */
  uint8_t superioRunning;    /**< 1 while the Super I/O watchdog counts */
  uint32_t superioRemaining; /**< ms until expiry while running */
  uint32_t superioRefreshes; /**< reads of the refresh port */
  uint32_t oemRequests;      /**< watchdog OEM kernel requests (0x01010004 with 0x00010008) */
} BrixSimWatchdogState;
/** Copies both watchdogs' state. */
BRIXSIM_API void brixsim_GetWatchdogState(BrixSimWatchdogState* state);

/** Sets the rotary switch (0..15) that the Super I/O chip's GPIO port shows; 0 for other values. */
BRIXSIM_API int brixsim_SetRotarySwitch(int value);

/* ---- Memories, serial-number chip and line traces ----------------------------------------- */

/** Every port access is one tick of the bit-level models (the one-wire chip's slot timing, the
 * EEPROM's write cycle, the waveform trace at 2 us a tick). Ticks counted since the process began.
 */
BRIXSIM_API uint64_t brixsim_AccessCount(void);

#define BRIXSIM_MEMORY_SRAM 0   /**< the battery-backed SRAM */
#define BRIXSIM_MEMORY_EEPROM 1 /**< the serial EEPROM */
/** Copies length bytes of a memory's contents at address, straight from the model (no port access
 * and no bus activity); 0 for an unknown memory or a range outside it. */
BRIXSIM_API int brixsim_PeekMemory(int memory, uint32_t address, uint8_t* out, size_t length);
/** Stores length bytes into a memory's contents directly; 0 as for brixsim_PeekMemory. */
BRIXSIM_API int brixsim_PokeMemory(int memory, uint32_t address, const uint8_t* data,
                                   size_t length);
/** Writes changed memory contents to the files the description names, now (each atomically).
 * They are also saved before every reset and when the program ends. 0 when a file failed
 * (brixsim_LastError tells why): its changes stay and every later save tries them again. */
BRIXSIM_API int brixsim_SaveMemories(void);

#define BRIXSIM_EEPROM_OK 0             /**< no fault */
#define BRIXSIM_EEPROM_ABSENT 1         /**< no chip answers: the data line stays high */
#define BRIXSIM_EEPROM_DATA_STUCK_LOW 2 /**< the data line is held low */
#define BRIXSIM_EEPROM_STAY_BUSY 3      /**< the chip never ends its write cycle: no acknowledge */
/** Sets the EEPROM's fault (until the next reset); 0 for an unknown value. */
BRIXSIM_API int brixsim_SetEepromFault(int fault);

/** Sets the serial-number chip's identity from 16 hexadecimal digits, in the order that
 * kor_GetSerialNumber writes them, or from the first 14 with the CRC byte computed; 0 otherwise. */
BRIXSIM_API int brixsim_SetSerialNumber(const char* id);
#define BRIXSIM_SERIAL_OK 0      /**< no fault */
#define BRIXSIM_SERIAL_ABSENT 1  /**< no chip: the line stays high */
#define BRIXSIM_SERIAL_SHORTED 2 /**< the line is held low */
/** Sets the chip's fault, and how many of the next Read ROM answers carry a broken CRC. */
BRIXSIM_API int brixsim_SetSerialNumberFault(int fault, uint32_t badCrcReads);
/** Read ROM commands the chip has answered since the last reset. */
BRIXSIM_API uint32_t brixsim_SerialNumberReads(void);

/** Starts a VCD waveform file of the EEPROM lines (sda, scl, sda_drive) and the one-wire line
 * (ow) at path, replacing a trace in progress; 0 when the file cannot be created. The trace
 * runs until brixsim_TraceStop or the next reset (which starts the description's own trace). */
BRIXSIM_API int brixsim_TraceStart(const char* path);
/** Ends the trace in progress, if any, and completes its file. */
BRIXSIM_API void brixsim_TraceStop(void);

/* ---- Serial lines ---------------------------------------------------------------------------- */

/** Line settings as the library applied them to a serial port (a pseudo-terminal keeps neither
 * data bits nor parity, so the library's platform layer reports them). */
typedef struct BrixSimLineSettings {
  uint32_t baudRate; /**< bits per second */
  uint8_t dataBits;  /**< 5..8 */
  uint8_t parity;    /**< 0 none, 1 odd, 2 even, 3 mark, 4 space */
  uint8_t stopBits;  /**< 0 one, 1 one and a half, 2 two */
} BrixSimLineSettings;

/** Creates a virtual serial line opened by the library as "COM<number>:" (1..255), whose far end
 * is a scripted peer that answers by the rules below. Serial lines have a lock of their own, not
 * the controller's; a reset of the controller or the end of the process tears them down. 0 when
 * the number is in use or no pseudo-terminal could be made. */
BRIXSIM_API int brixsim_SerialCreate(int number);
/** Tears the line down and forgets its COM name; 0 for an unknown number. */
BRIXSIM_API int brixsim_SerialDestroy(int number);
/** Copies the device path of the line (its pseudo-terminal) into out; 0 for an unknown number or
 * too little room. */
BRIXSIM_API int brixsim_SerialPath(int number, char* out, size_t room);

/** A rule of the scripted peer: when the bytes received since the last match contain request,
 * they are consumed up to its end and the peer waits delayMs, then sends reply repeat times
 * (repeat 0 counts as 1), pausing gapMs between bytes when gapMs is not 0, and hangs up the line
 * when hangUp is set. An empty reply is silence. A rule with once set is dropped after firing.
 * Rules are tried in the order they were added. */
typedef struct BrixSimSerialRule {
  const char* request;  /**< the bytes that fire the rule */
  size_t requestLength; /**< their count */
  const char* reply;    /**< the bytes sent back */
  size_t replyLength;   /**< their count (0: silence) */
  uint32_t delayMs;     /**< wait before the reply */
  uint32_t gapMs;       /**< pause between reply bytes (0: none) */
  uint32_t repeat;      /**< times the reply is sent (0 counts as 1) */
  int hangUp;           /**< hang the line up after replying */
  int once;             /**< drop the rule after it fired */
} BrixSimSerialRule;
/** Adds a rule to line number's scripted peer; 0 for an unknown line. */
BRIXSIM_API int brixsim_SerialAddRule(int number, const BrixSimSerialRule* rule);
/** Drops every rule of line number; 0 for an unknown line. */
BRIXSIM_API int brixsim_SerialClearRules(int number);
/** The peer understands bytes only while the settings applied to the line equal these; other
 * bytes it drops unanswered. NULL: it understands any settings (the default). */
BRIXSIM_API int brixsim_SerialExpectSettings(int number, const BrixSimLineSettings* settings);
/** Sends bytes to the library now, unasked. */
BRIXSIM_API int brixsim_SerialInject(int number, const void* bytes, size_t count);
/** Copies up to max of the bytes the line received from the library (since its creation or the
 * last clear) into out and returns how many it received in all (the first MiB is kept). */
BRIXSIM_API size_t brixsim_SerialReceived(int number, void* out, size_t max);
/** Forgets the bytes line number has received; 0 for an unknown line. */
BRIXSIM_API int brixsim_SerialClearReceived(int number);
/** Waits up to timeoutMs until the line has received at least count bytes; 1 when it has. */
BRIXSIM_API int brixsim_SerialWaitReceived(int number, size_t count, uint32_t timeoutMs);
/** The settings the library last applied; returns how many records it applied in all (0: none
 * yet, and settings holds the line's initial 115200 8N1). */
BRIXSIM_API uint32_t brixsim_SerialGetSettings(int number, BrixSimLineSettings* settings);
/** Hangs the line up: the simulator closes its end and the library's reads fail from then on. */
BRIXSIM_API int brixsim_SerialHangUp(int number);

/* ---- Module models on serial lines ---------------------------------------------------------- */

/** SX modules in slots answer on the internal serial line, which the library opens as
 * "COM<brixsim_SxCom()>:" and which routes each command to the slot selected in 0x7002; remote
 * modules answer at their addresses on the lines of the description. A module is named by com
 * and address: com 0 names the SX module in slot address (0..7), com 1..255 the remote module
 * at address (0..255) on that line. The calls return 0 for a module that does not exist. */
BRIXSIM_API int brixsim_SxCom(void);

#define BRIXSIM_MODULE_DIGITAL 0       /**< digital inputs and outputs */
#define BRIXSIM_MODULE_ANALOG_INPUT 1  /**< analog inputs */
#define BRIXSIM_MODULE_ANALOG_OUTPUT 2 /**< analog outputs */
#define BRIXSIM_MODULE_COUNTER 3       /**< counters */

/** Faults a module shows in its replies until they are set back to BRIXSIM_FAULT_NONE. */
#define BRIXSIM_FAULT_NONE 0
#define BRIXSIM_FAULT_SILENCE 1      /**< no reply */
#define BRIXSIM_FAULT_WRONG_ACK 2    /**< '>' and '!' swapped */
#define BRIXSIM_FAULT_BAD_CHECKSUM 3 /**< wrong checksum digits (checksums on) */
#define BRIXSIM_FAULT_TRUNCATED 4    /**< half the reply, no terminator */
#define BRIXSIM_FAULT_OVER_LONG 5    /**< a reply longer than any reply buffer */
#define BRIXSIM_FAULT_GARBAGE 6      /**< bytes that are no reply */
/** Sets the fault (BRIXSIM_FAULT_...) of the module at address on line com; 0 for no module. */
BRIXSIM_API int brixsim_ModuleSetFault(int com, int address, int fault);

/** Channels of a module's state: digital inputs and analog values. */
#define BRIXSIM_MODULE_CHANNELS 32
/** Counters of a counter module's state. */
#define BRIXSIM_MODULE_COUNTERS 8

/** A module model as it stands. */
typedef struct BrixSimModuleState {
  uint8_t kind;        /**< BRIXSIM_MODULE_... */
  uint8_t inputCount;  /**< digital inputs, analog input channels or counters */
  uint8_t outputCount; /**< digital outputs or analog output channels */
  uint8_t checksum;    /**< 1: commands and replies carry checksums */
  uint32_t baudRate;   /**< the only speed the module understands */
  uint32_t outputs;    /**< digital outputs as last written */
  uint32_t inputs;     /**< digital inputs */
  uint32_t latchedOn;  /**< inputs that went on since the last latch clear */
  uint32_t latchedOff; /**< inputs that went off since then */
  uint32_t inputCounts[BRIXSIM_MODULE_CHANNELS]; /**< counters of the digital inputs */
  float analog[BRIXSIM_MODULE_CHANNELS];         /**< input readings, or outputs as last written */
  uint32_t counters[BRIXSIM_MODULE_COUNTERS];    /**< counter values */
  uint8_t overflow[BRIXSIM_MODULE_COUNTERS];     /**< counter overflow flags */
  uint32_t commands;                             /**< commands the module received at its address */
} BrixSimModuleState;
/** Copies the state of the module at address on line com; 0 for no module. */
BRIXSIM_API int brixsim_ModuleGetState(int com, int address, BrixSimModuleState* state);

/** Sets the digital inputs (latches and input counters follow the edges). */
BRIXSIM_API int brixsim_ModuleSetInputs(int com, int address, uint32_t inputs);
/** Sets an analog input reading (outside -10..10 it reads as under or over range) or an analog
 * output value, channel 0..31; a value that is not finite (nan, inf) is refused with 0. */
BRIXSIM_API int brixsim_ModuleSetAnalog(int com, int address, int channel, float value);
/** Sets counter 0..7 and its overflow flag. */
BRIXSIM_API int brixsim_ModuleSetCounter(int com, int address, int counter, uint32_t value,
                                         int overflow);
/** Makes the module use checksums (on != 0) and understand only the given speed. */
BRIXSIM_API int brixsim_ModuleSetLine(int com, int address, int checksum, uint32_t baudRate);

/* ---- Facts for tools ------------------------------------------------------------------------ */

/** Copies the path of the file that keeps the memory's contents into out (as the description
 * names it, after its checks); 0 when the memory has no file (its contents are lost when the
 * program ends), for an unknown memory, or when out has too little room. */
BRIXSIM_API int brixsim_MemoryFile(int memory, char* out, size_t room);
/** The digital input and output channel counts of the parallel-bus module with identification
 * byte id, from the module catalogue (no slot needs to hold it); 0 for a byte the catalogue does
 * not know. */
BRIXSIM_API int brixsim_CatalogChannels(uint8_t id, int* inputs, int* outputs);
/** The name of a module kind (BRIXSIM_MODULE_...) as descriptions write it: "digital",
 * "analog_input", "analog_output" or "counter"; "unknown" for any other number. */
BRIXSIM_API const char* brixsim_ModuleKindName(int kind);

/* The one table of names for the numbers of this header, as descriptions, brix and the front
 * panel write them. The values of every list run from 0 without gaps. */
#define BRIXSIM_NAMES_MODULE_KIND 0  /**< BRIXSIM_MODULE_...: "digital", "counter", ... */
#define BRIXSIM_NAMES_MODULE_FAULT 1 /**< BRIXSIM_FAULT_...: "none", "silence", ... */
#define BRIXSIM_NAMES_EEPROM_FAULT 2 /**< BRIXSIM_EEPROM_...: "none", "absent", ... */
#define BRIXSIM_NAMES_SERIAL_FAULT 3 /**< BRIXSIM_SERIAL_...: "none", "absent", "shorted" */
#define BRIXSIM_NAMES_REBOOT_CAUSE 4 /**< BRIXSIM_REBOOT_...: "none", "board_watchdog", ... */
#define BRIXSIM_NAMES_LISTS 5        /**< how many lists of names there are */
/** The name of value in list (BRIXSIM_NAMES_...); NULL for an unknown list or value, so that
 * counting up from 0 until NULL lists every name. */
BRIXSIM_API const char* brixsim_Name(int list, int value);
/** The value whose name in list is name; -1 for an unknown list or name. */
BRIXSIM_API int brixsim_NameValue(int list, const char* name);

/** What a description file would build, as JSON text, without building it (like
 * brixsim_CheckDescription): {"slotCode", "slots": [{"slot", "module": "parallel"|"sx", "id" or
 * "kind", "inputCount", "outputCount"}], "sxCom", "lines": [{"com", "modules": [{"address",
 * "kind", "inputCount", "outputCount", "checksum", "baudRate"}]}], "memories": {"eeprom",
 * "sram": {"file": path or null}}, "trace": path or null}. NULL when the file is refused
 * (brixsim_LastError tells why). The text stays valid until the thread's next call. */
BRIXSIM_API const char* brixsim_DescribeDescription(const char* path);

/* ---- Facts for the front panel -------------------------------------------------------------- */

#define BRIXSIM_SLOT_EMPTY 0    /**< nothing in the slot */
#define BRIXSIM_SLOT_PARALLEL 1 /**< a parallel-bus module */
#define BRIXSIM_SLOT_SX 2       /**< an SX module, answering on the internal serial line */

/** Room of a parallel module's model name, its terminating zero included. */
#define BRIXSIM_MODEL_NAME_ROOM 16

/** What a slot holds. */
typedef struct BrixSimSlotInfo {
  uint8_t kind;        /**< BRIXSIM_SLOT_... */
  uint8_t id;          /**< identification byte (0xFF for an SX module or an empty slot) */
  uint8_t inputCount;  /**< digital inputs of a parallel module (0 when the catalogue lacks it) */
  uint8_t outputCount; /**< digital outputs of a parallel module */
  char model[BRIXSIM_MODEL_NAME_ROOM]; /**< a parallel module's model name ("": unknown) */
  uint32_t inputs;  /**< a parallel module's inputs that are on (bit n = input n) */
  uint32_t outputs; /**< a parallel module's output bytes as last written */
} BrixSimSlotInfo;

/** The number of slots the backplane's slot code shows (0..7). */
BRIXSIM_API int brixsim_SlotCount(void);
/** Copies what slot 0..7 holds into info; 0 for a bad slot. */
BRIXSIM_API int brixsim_GetSlotInfo(int slot, BrixSimSlotInfo* info);
/** Copies the COM numbers of the remote modules' lines, ascending, into coms (up to max) and
 * returns how many lines there are. Answered in the process that serves the lines: a process
 * attached to a served controller gets 0. */
BRIXSIM_API size_t brixsim_ModuleLines(int* coms, size_t max);
/** Copies the addresses of the remote modules on line com, ascending, into addresses (up to max)
 * and returns how many modules the line has (0 for an unknown line). */
BRIXSIM_API size_t brixsim_LineModules(int com, uint8_t* addresses, size_t max);
/** The fault (BRIXSIM_FAULT_...) the module at address on line com shows; -1 for no module. */
BRIXSIM_API int brixsim_ModuleGetFault(int com, int address);
/** The faults the memory chips show: the EEPROM's (BRIXSIM_EEPROM_...) and the serial-number
 * chip's (BRIXSIM_SERIAL_...), whoever set them (description, a test, another process). */
BRIXSIM_API void brixsim_GetChipFaults(int* eeprom, int* serialNumber);

/** Room of the serial number's 16 hexadecimal digits and their terminating zero. */
#define BRIXSIM_SERIAL_NUMBER_ROOM 17

/** The controller's identity and switches. */
typedef struct BrixSimIdentity {
  char serialNumber[BRIXSIM_SERIAL_NUMBER_ROOM]; /**< the serial-number chip's 16 hex digits */
  uint8_t dipSwitch;                             /**< switches on, bit n = switch n */
  uint8_t rotarySwitch;                          /**< 0..15 */
  uint8_t batteryPort;                           /**< bit 1 battery 1 weak, bit 2 battery 2 weak */
  uint8_t backplaneVersion;                      /**< port 0x7000 */
  uint8_t slotCode;                              /**< bits 0..2 of port 0x7023 */
} BrixSimIdentity;
/** Copies the identity and switches. */
BRIXSIM_API void brixsim_GetIdentity(BrixSimIdentity* identity);
/** The size in bytes of a memory (BRIXSIM_MEMORY_...); 0 for an unknown or absent memory. */
BRIXSIM_API uint32_t brixsim_MemorySize(int memory);
/** 1 while a waveform trace is being written. */
BRIXSIM_API int brixsim_TraceActive(void);
/** The file of the waveform trace being written, or of the last one brixsim_TraceStop ended, in
 * this process (brixsim_TraceStart's or the description's); "" when none, as after a reset without
 * a trace. The text stays valid until the thread's next call. */
BRIXSIM_API const char* brixsim_TracePath(void);

#define BRIXSIM_EXCHANGE_SILENCE 1          /**< no reply: the library waits in vain */
#define BRIXSIM_EXCHANGE_COMMAND_CHECKSUM 2 /**< refused for its checksum, and nobody answered */
#define BRIXSIM_EXCHANGE_REPLY_CHECKSUM 4   /**< the reply carries wrong checksum digits */
/** Exchanges each module line keeps, the most recent ones. */
#define BRIXSIM_LINE_HISTORY 32

/** Room of an exchange's command and reply: 63 bytes and a terminating zero. */
#define BRIXSIM_EXCHANGE_TEXT_ROOM 64

/** One command line a module line received and what was sent back. */
typedef struct BrixSimLineExchange {
  uint64_t sequence; /**< 1 for the line's first command line, then counting up */
  char command[BRIXSIM_EXCHANGE_TEXT_ROOM]; /**< the command without terminator, cut to 63 bytes */
  char reply[BRIXSIM_EXCHANGE_TEXT_ROOM];   /**< the reply, cut alike ("" for silence) */
  uint8_t flags;                            /**< BRIXSIM_EXCHANGE_... */
} BrixSimLineExchange;
/** Copies the recent exchanges of module line com (remote or internal) whose sequence is above
 * after, oldest first, up to max; returns how many it copied (0 also for a line without
 * modules). Answered in the process that serves the lines: a process attached to a served
 * controller gets 0. */
BRIXSIM_API size_t brixsim_LineTraffic(int com, uint64_t after, BrixSimLineExchange* out,
                                       size_t max);

/* ---- Served controller (POSIX) ------------------------------------------------------------- */

/* One virtual controller for many processes. A process whose environment holds
 * BRIX_SIM_SERVE=NAME builds its controller from the description in force into shared memory and
 * serves it under NAME: it serves the serial lines (each at the stable path
 * RUNTIME/brixsim/NAME/COM<n>, RUNTIME being $XDG_RUNTIME_DIR, else /tmp/brixsim-UID), raises timed
 * events and is the only writer of the memory image files. A process whose environment holds
 * BRIX_SIM_ATTACH=NAME attaches to it: its port accesses and BrixSim.h calls run the same models on
 * the shared state, as several programs on one controller. Everything the served controller made
 * is reachable by the serving user only. */

/** The name this process serves or is attached to; "" for a controller of the process's own. */
BRIXSIM_API const char* brixsim_ServedName(void);
/** Why serving or attaching failed when the controller was built ("" when it did not), e.g. "no
 * virtual controller named rig is running" or "a virtual controller named rig is already
 * running". The process then has a controller on which calls fail, as for a refused
 * description. */
BRIXSIM_API const char* brixsim_ServeError(void);
/** The served controller as JSON text: {"name", "description": path or null, "serverPid",
 * "uptimeMs", "running": true|false, "lines": [{"com", "path", "device"}], "processes": [{"pid",
 * "command"}], "lockRecoveries"}. NULL when the process neither serves nor is attached. The text
 * stays valid until the thread's next call. */
BRIXSIM_API const char* brixsim_ServedStatus(void);
/** Ends serving (the serving process only): writes the memory images, closes the lines and removes
 * their links, the socket and the shared state's name. Attached processes' calls fail from then on
 * (ports read 0xFF, lines are gone). Returns 0 when an image could not be written (its changes are
 * lost; stderr names the file), else 1, also when this process does not serve. */
BRIXSIM_API int brixsim_StopServing(void);

/* ---- The library's side (called by BrixSDK_CE, not by tests) --------------------------------- */

/** Services of the library's platform layer that the virtual controller calls. Any may be NULL. */
typedef struct BrixSimHooks {
  /** Sets the named event (for example "KOR_EVENT_SLOT3") once. */
  void (*setNamedEvent)(const char* name);
  /** Makes "COM<number>:" open path (path NULL: forget the number). */
  void (*registerComPort)(int number, const char* path);
  /** Reports each line-settings record the library applies to "COM<number>:" (a registered
   * number) to observer, called on the applying thread with no lock of the library held
   * (observer NULL: stop reporting). */
  void (*observeComPort)(int number,
                         void (*observer)(int number, const BrixSimLineSettings* settings));
  /** POSIX: makes the named event of that name the event descriptor given (an eventfd, which the
   * library duplicates), for as long as the library is loaded: a served controller's slot events,
   * which every attached process shares. */
  void (*shareNamedEvent)(const char* name, int descriptor);
} BrixSimHooks;

/** Attaches the library: keeps the hooks and registers the COM names of the controller's lines.
 * The controller itself is built once, at its first use, from the description in force (the
 * file BRIX_SIM names, else the built-in default); a refused file is reported on stderr and
 * leaves a controller without modules, lines or chips (brixsim_DescriptionError). */
BRIXSIM_API void brixsim_Attach(const BrixSimHooks* hooks);
/** Detaches the library before it is unloaded: the controller drops its hooks and calls none of
 * them afterwards. The controller itself stays as it is, for the process or a later attach. */
BRIXSIM_API void brixsim_Detach(void);
/** Answers a kernel I/O control request as the controller's platform would: the watchdog OEM
 * request (0x01010004 with the 32-bit word 0x00010008) is counted, the reboot request
 * (0x0101003C, no buffers) reboots the virtual controller; 1 when served, 0 for anything else. */
BRIXSIM_API int brixsim_KernelIoControl(uint32_t code, const void* in, uint32_t inSize, void* out,
                                        uint32_t outSize);
/** Reads the text value name of the controller's registry key under HKEY_LOCAL_MACHINE (names
 * compare without regard to case) as UTF-8 into text of room bytes; 0 when there is no such
 * value or it does not fit. */
BRIXSIM_API int brixsim_ReadRegistry(const char* key, const char* name, char* text, size_t room);
/** One byte access of the port bus; unmapped ports read 0xFF. */
BRIXSIM_API uint8_t brixsim_In(uint16_t port);
/** One byte write of the port bus; writes to unmapped ports are dropped. */
BRIXSIM_API void brixsim_Out(uint16_t port, uint8_t value);
/** 1 when a device of the controller answers at port (its port map as built from the
 * description), 0 for a port nobody owns. */
BRIXSIM_API int brixsim_PortMapped(uint16_t port);

#define BRIXSIM_HARDWARE_SRAM 0                /**< the SRAM page register and window */
#define BRIXSIM_HARDWARE_EEPROM 1              /**< the EEPROM's two-wire bus */
#define BRIXSIM_HARDWARE_SUPERIO 2             /**< the Super I/O chip's configuration ports */
#define BRIXSIM_HARDWARE_INTERRUPT_REGISTERS 3 /**< the slots' enable and mask registers */
#define BRIXSIM_HARDWARE_BOARD_WATCHDOG 4      /**< the board watchdog register 0xD80A */
#define BRIXSIM_HARDWARE_COUNT 5               /**< how many pieces of hardware have a lock */
/** Takes the lock of one piece of hardware for a sequence of accesses that must reach it whole
 * (the library holds it for each memory block, EEPROM transfer, Super I/O session and
 * read-modify-write of a shared register). Every process attached to a served controller shares
 * it; a controller of one process has its own. Waits without a time-out; a holder that died gives
 * it up to the next. Never with another of the controller's calls in progress on the thread.
 * 0 for an unknown hardware number. */
BRIXSIM_API int brixsim_LockHardware(int hardware);
/** Gives back what brixsim_LockHardware took on this thread. */
BRIXSIM_API void brixsim_UnlockHardware(int hardware);

#ifdef __cplusplus
}
#endif

#endif /* BRIXSIM_H */
