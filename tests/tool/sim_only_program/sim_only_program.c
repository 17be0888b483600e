/* Calls the library and the virtual controller through the one target it linked. */
#include <stdio.h>

#include "BrixSDK_CE.h"
#include "BrixSim.h"

int main(void) {
  brixsim_SetInputs(0, 0x5A);
  printf("slots %d inputs 0x%02X\n", (int)kor_GetSlotCount(), (unsigned)_kor_ReadDI(0, 8));
  return 0;
}
