/*
 * BrixSim: the virtual controller's C API, for tests and tools.
 *
 * One virtual controller exists per process. It is built from a controller description (TOML,
 * see docs/virtual-controller.md): the file named by BRIX_SIM, or the built-in default. All
 * functions are thread-safe; results of 1 mean success, 0 failure (brixsim_LastError tells why).
 */
#ifndef BRIXSIM_H
#define BRIXSIM_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define BRIXSIM_API
#else
#define BRIXSIM_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Description ---------------------------------------------------------------------------- */

/* Rebuilds the controller from a description file (NULL: the built-in default). On an error the
 * controller is left as it was and 0 is returned. */
BRIXSIM_API int brixsim_Reset(const char* path);
/* The same from description text. */
BRIXSIM_API int brixsim_ResetFromText(const char* toml);
/* The built-in default description, as TOML text. */
BRIXSIM_API const char* brixsim_DefaultDescription(void);
/* Why the last failing call of this thread failed ("" when none), e.g. "line 4: ...". */
BRIXSIM_API const char* brixsim_LastError(void);

/* ---- Backplane ------------------------------------------------------------------------------ */

/* Backplane registers a test can set: slot code (port 0x7023, bits 0..2), version (0x7000),
 * DIP switch as switches on (0x7001 reads the complement), battery status port (0x700E). */
BRIXSIM_API void brixsim_SetSlotCode(uint8_t code);
BRIXSIM_API void brixsim_SetBackplaneVersion(uint8_t version);
BRIXSIM_API void brixsim_SetDipSwitch(uint8_t switchesOn);
BRIXSIM_API void brixsim_SetBatteryPort(uint8_t value);

/* Last values the library wrote to backplane registers that cannot be read back on the bus. */
typedef struct BrixSimBackplaneState {
  uint8_t slotSelect; /* 0x7002 */
  uint8_t retrigger;  /* 0x7006 */
  uint8_t dipWrite;   /* last write to 0x7001 */
  uint8_t enable[3];  /* 0x7008, 0x700A, 0x700C */
  uint8_t mask;       /* 0x7022 */
  uint32_t eoiCount;  /* writes to 0x7003 */
} BrixSimBackplaneState;
BRIXSIM_API void brixsim_GetBackplaneState(BrixSimBackplaneState* state);

/* ---- Slots ---------------------------------------------------------------------------------- */

/* Plugs a parallel-bus module with identification byte id into slot 0..7 (channel counts from
 * the module catalogue); 0 for a bad slot. */
BRIXSIM_API int brixsim_PlugParallel(int slot, uint8_t id);
/* Empties slot 0..7. */
BRIXSIM_API int brixsim_Unplug(int slot);
/* Sets the inputs of the slot's module (bit n = input n on; the bus reads them inverted). */
BRIXSIM_API int brixsim_SetInputs(int slot, uint32_t inputs);
/* The four output bytes last written to the slot's module, least significant first. */
BRIXSIM_API uint32_t brixsim_GetOutputs(int slot);

/* ---- Port access log ------------------------------------------------------------------------ */

typedef struct BrixSimAccess {
  uint16_t port;
  uint8_t value;
  uint8_t isWrite; /* 1 write, 0 read */
} BrixSimAccess;

/* Starts (on != 0) or stops recording port accesses; starting clears the log. */
BRIXSIM_API void brixsim_LogEnable(int on);
/* Copies up to max recorded accesses into out and returns how many were recorded in all. */
BRIXSIM_API size_t brixsim_LogRead(BrixSimAccess* out, size_t max);

/* ---- The library's side (called by BrixSDK_CE, not by tests) --------------------------------- */

/* Services of the library's platform layer that the virtual controller calls. Any may be NULL. */
typedef struct BrixSimHooks {
  /* Sets the named event (for example "KOR_EVENT_SLOT3") once. */
  void (*setNamedEvent)(const char* name);
  /* Makes "COM<number>:" open path (path NULL: forget the number). */
  void (*registerComPort)(int number, const char* path);
} BrixSimHooks;

/* Attaches the library: keeps the hooks and builds the controller from BRIX_SIM (an invalid
 * file is reported on stderr and the built-in default is used). */
BRIXSIM_API void brixsim_Attach(const BrixSimHooks* hooks);
/* One byte access of the port bus; unmapped ports read 0xFF. */
BRIXSIM_API uint8_t brixsim_In(uint16_t port);
BRIXSIM_API void brixsim_Out(uint16_t port, uint8_t value);

#ifdef __cplusplus
}
#endif

#endif /* BRIXSIM_H */
