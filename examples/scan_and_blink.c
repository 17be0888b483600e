/* Lists the modules in the slots, then blinks output 0 of the first parallel-bus module that
 * has outputs. */
#include <stdio.h>

#include "BrixSDK_CE.h"

int main(void) {
  int blinkSlot = -1;
  for (int slot = 0; slot < 8; ++slot) {
    char name[16] = "";
    if (kor_ModuleExists(0, slot) == 0) continue;
    kor_GetModuleName(slot, name);
    printf("slot %d: %s (type 0x%02X)\n", slot, name, (unsigned)kor_GetModuleType(slot));
    if (blinkSlot < 0 && _kor_slot_inp(slot, 0) != 0xFF) blinkSlot = slot;
  }
  if (blinkSlot < 0) {
    printf("no parallel-bus module to blink\n");
    return 1;
  }
  for (int i = 0; i < 6; ++i) {
    if (kor_WriteDOBit(0, blinkSlot, 8, 0, i % 2 == 0) == 0) {
      printf("write refused\n");
      return 1;
    }
    _kor_delay(50000);
  }
  printf("blinked output 0 of slot %d\n", blinkSlot);
  return 0;
}
