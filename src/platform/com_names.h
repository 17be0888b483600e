// COM numbers that the virtual controller registered with device paths, and the observers that
// learn each line-settings record applied to them. Thread-safe.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/serial_device.h"

using ComSettingsObserver = void (*)(int number, const SerialLineSettings& settings);

// Makes "COM<number>:" open path; a null path forgets the number and its observer.
void comnames_Register(int number, const char* path);
// Reports every record applied to "COM<number>:" to observer (nullptr: stop reporting).
void comnames_Observe(int number, ComSettingsObserver observer);

// The registered path of number, if any.
bool comnames_Lookup(int number, std::string* path);
// The observer of number, or nullptr. Called without the registry's lock held.
ComSettingsObserver comnames_Observer(int number);
// Every registered number and its path, in ascending order.
std::vector<std::pair<int, std::string>> comnames_List();
