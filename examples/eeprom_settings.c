/* Stores the application's settings in the EEPROM and reads them back. */
#include <stdio.h>
#include <string.h>

#include "BrixSDK_CE.h"

/* Stored byte for byte, so reordering or resizing a field changes the layout in the EEPROM. */
struct Settings {
  uint32_t magic;
  uint16_t setpoint;
  uint16_t cycleMs;
};

enum { kSettingsAddress = 0x100, kEeprom = 1 };

int main(void) {
  const struct Settings wanted = {0x42524958u, 750, 100};
  struct Settings stored;
  /* A failed write skips the read, so the error fetched below belongs to the call that failed. */
  if (kor_WriteMemory(kSettingsAddress, (const uint8_t*)&wanted, sizeof wanted, kEeprom) == 0 ||
      kor_ReadMemory(kSettingsAddress, (uint8_t*)&stored, sizeof stored, kEeprom) == 0) {
    char message[64] = "";
    kor_GetErrorMessage(kor_GetLastError(), message);
    printf("EEPROM transfer failed: %s\n", message);
    return 1;
  }
  printf("settings: setpoint %u, cycle %u ms (of %u bytes of EEPROM)\n", stored.setpoint,
         stored.cycleMs, (unsigned)kor_GetMemorySize(kEeprom));
  /* The fields fill 4 + 2 + 2 = 8 bytes without padding, so memcmp compares nothing but their
     values. */
  return memcmp(&wanted, &stored, sizeof wanted) == 0 ? 0 : 1;
}
