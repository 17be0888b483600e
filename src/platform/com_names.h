// COM numbers that the virtual controller registered with device paths, and the observers that
// learn each line-settings record applied to them. Thread-safe.
#pragma once

#include <string>

#include "platform/serial_device.h"

using ComSettingsObserver = void (*)(int number, const SerialLineSettings& settings);

// For the library's early unload: forgets every number and frees the registry.
void comnames_Release();

// Makes "COM<number>:" open path; a null path forgets the number and its observer.
void comnames_Register(int number, const char* path);
// Reports every record applied to "COM<number>:" to observer (nullptr: stop reporting).
void comnames_Observe(int number, ComSettingsObserver observer);

// The registered path of number, if any.
bool comnames_Lookup(int number, std::string* path);
// The observer of number, or nullptr. Called without the registry's lock held.
ComSettingsObserver comnames_Observer(int number);
// Hands settings to the observer of number, if it has one (number 0: none).
void comnames_Report(int number, const SerialLineSettings& settings);
// The number of a device name "COM<n>:" (n 1..255, no leading zero, "COM" in any case); 0 for
// any other name.
int comnames_Number(const char* name);
