// COM numbers that the virtual controller registered with device paths, and the observers that
// learn each line-settings record applied to them. Thread-safe.
#pragma once

#include <functional>
#include <string>

#include "platform/serial_device.h"

using ComSettingsObserver = void (*)(int number, const SerialLineSettings& settings);

// Learns each line-settings record applied to an open port; knows nothing of who listens.
using SerialSettingsObserver = std::function<void(const SerialLineSettings& settings)>;

// What a registered COM name stands for: the device to open and the observer of its settings.
struct ComDevice {
  std::string path;
  // Hands a record to the observer the name has when the record is applied (none: nothing).
  SerialSettingsObserver settingsObserver;
};

// For the library's early unload: forgets every number and frees the registry.
void comnames_Release();

// Makes "COM<number>:" open path; a null path forgets the number and its observer.
void comnames_Register(int number, const char* path);
// Reports every record applied to "COM<number>:" to observer (nullptr: stop reporting).
void comnames_Observe(int number, ComSettingsObserver observer);

// What the registered number stands for; false when it is not registered.
bool comnames_Resolve(int number, ComDevice* device);
// The number of a device name "COM<n>:" (n 1..255, no leading zero, "COM" in any case); 0 for
// any other name.
int comnames_Number(const char* name);
