// The SRAM lock, created at process attach and deleted at process detach, and the EEPROM lock
// beside it. Block transfers of the memories hold them for the whole block.
#pragma once

#include "platform/kernel.h"

void memorylocks_Create();
void memorylocks_Delete();
// Valid between memorylocks_Create and memorylocks_Delete.
PlatformLock& memorylocks_Sram();
PlatformLock& memorylocks_Eeprom();
