// The two watchdogs behind the exported kor_*WatchDog functions: the board watchdog register
// and the Super I/O chip's watchdog. Each keeps the state the library knows of; none reads
// the hardware to learn whether it runs.
#pragma once

#include <cstdint>

// True when the port bus reaches the watchdogs; else stores KOR_ERR_WDT_INIT: a watchdog that
// cannot be set is not armed, and its enable or time change fails.
bool watchdog_Reachable();

// Board watchdog: time is the register count 0..63.
int32_t boardwdt_Enable(uint32_t count);
void boardwdt_Disable();
void boardwdt_Refresh();
uint32_t boardwdt_Time();
int32_t boardwdt_State();
int32_t boardwdt_SetTime(uint32_t count);

// Super I/O watchdog: time in seconds, 1..15359; set time on a stopped watchdog only stores it.
int32_t siowdt_Enable(uint32_t seconds);
void siowdt_Disable();
void siowdt_Refresh();
uint32_t siowdt_Time();
int32_t siowdt_State();
int32_t siowdt_SetTime(uint32_t seconds);
