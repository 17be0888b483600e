/* A C99 application of the library, built against the installed header and import library: it
 * calls a few functions of every subsystem through the DLL against the built-in virtual
 * controller (its remote modules on COM8, its SX modules on the internal line COM9). Prints one
 * line per check; the exit code is the number of failed checks. */
#include <stdio.h>
#include <string.h>

#include "BrixSDK_CE.h"

static int failures = 0;

static void check(int ok, const char* what) {
  printf("%s %s\n", ok ? "ok  " : "FAIL", what);
  if (!ok) ++failures;
}

static int32_t KOR_CALL onInterrupt(void) {
  return 1;
}

int main(void) {
  char text[1024];
  uint32_t value = 0;
  uint32_t outputs = 0;
  uint8_t bytes[4] = {0x12, 0x34, 0x56, 0x78};
  uint8_t back[4] = {0};
  KOR_WCHAR wide[64];
  KOR_HANDLE remote, sx;

  /* errors */
  kor_SetLastError(KOR_ERR_UART_OPEN);
  check(kor_GetLastError() == KOR_ERR_UART_OPEN, "last error is kept");
  text[0] = '\0';
  kor_GetErrorMessage(KOR_ERR_UART_OPEN, text);
  check(text[0] != '\0', "error message");
  kor_ClearLastError();

  /* ports, backplane, delays */
  check(kor_GetSlotCount() > 0, "slot count");
  check(_kor_slot_inp(0, 0) != 0xFF, "slot 0 holds a parallel-bus module");
  _kor_us_delay(5);

  /* module identification and parallel-bus I/O (slot 4: 8 inputs, 8 outputs) */
  check(kor_GetModuleName(4, text) != 0 && text[0] != '\0', "module name of slot 4");
  check(_kor_WriteDO(4, 8, 0x5A) == 1 && _kor_ReadDO(4, 8) == 0x5A, "parallel-bus outputs");

  /* serial ports, module protocol and unified I/O */
  remote = uart_Open("COM8,115200,N,8,1");
  check(remote != KOR_INVALID_HANDLE, "open COM8");
  if (remote != KOR_INVALID_HANDLE) {
    check(tesk_ReadDIO(remote, 1, 8, 8, &value, &outputs) == 1 && value == 0x0F,
          "remote module inputs");
    check(kor_ModuleExists(remote, 4096 + 2) == 1, "remote module 2 answers");
    check(uart_Close(remote) == 1, "close COM8");
  }
  sx = uart_Open("COM9,115200,N,8,1");
  check(sx != KOR_INVALID_HANDLE, "open COM9");
  if (sx != KOR_INVALID_HANDLE) {
    check(kor_ReadDIO(sx, 3, 16, 16, &value, &outputs) == 1 && value == 0x00A5,
          "SX module inputs (unified)");
    uart_Close(sx);
  }
  check(uart_Open("COM0") == KOR_INVALID_HANDLE && kor_GetLastError() == KOR_ERR_UART_OPEN,
        "a bad port name is refused");

  /* slot interrupts */
  check(kor_RegisterSlotInterrupt(4, onInterrupt) == 1, "register a slot interrupt");
  check(kor_GetSlotInterruptEvent(4) != 0, "the slot has its event");
  check(kor_UnregisterSlotInterrupt(4) == 1, "unregister it");

  /* watchdog */
  check(kor_EnableWatchDog(0, 10) == 1 && kor_GetWatchDogState(0) == 1, "board watchdog runs");
  kor_RefreshWatchDog(0);
  kor_DisableWatchDog(0);
  check(kor_GetWatchDogState(0) == 0, "board watchdog stopped");

  /* memories */
  check(kor_WriteMemory(0x100, bytes, 4, 0) == 1 && kor_ReadMemory(0x100, back, 4, 0) == 1 &&
            memcmp(bytes, back, 4) == 0,
        "SRAM keeps a block");
  check(kor_GetMemorySize(1) > 0, "EEPROM size");

  /* system information and utilities */
  kor_GetSDKVersion(text);
  check(text[0] != '\0', "SDK version");
  kor_GetSerialNumber(text);
  check(text[0] != '\0', "serial number");
  check(kor_AnsiToWideString("Brix", wide) == 5 && kor_WideToAnsiString(wide, text) == 5 &&
            strcmp(text, "Brix") == 0,
        "text conversions");
  kor_DoEvents();

  printf("%d failed\n", failures);
  return failures;
}
