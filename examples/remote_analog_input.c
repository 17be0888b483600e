/* Reads analog input 0 of the remote module at address 2 on serial line COM8, through the
 * unified I/O functions (remote modules are addressed as 4096 + their module address). */
#include <stdio.h>

#include "BrixSDK_CE.h"

enum { kRemote = 4096, kModuleAddress = 2, kChannels = 8 };

int main(void) {
  char message[64] = "";
  KOR_HANDLE port = uart_Open("COM8,115200,N,8,1");
  if (port == KOR_INVALID_HANDLE) {
    kor_GetErrorMessage(kor_GetLastError(), message);
    printf("COM8 not opened: %s\n", message);
    return 1;
  }
  float value = 0.0f;
  const int32_t ok = kor_ReadAI(port, kRemote + kModuleAddress, 0, kChannels, &value);
  if (ok) {
    printf("remote module %d, input 0: %.3f\n", kModuleAddress, value);
  } else {
    kor_GetErrorMessage(kor_GetLastError(), message);
    printf("read failed: %s\n", message);
  }
  uart_Close(port);
  return ok ? 0 : 1;
}
