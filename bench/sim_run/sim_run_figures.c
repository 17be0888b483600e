/* Figures of a controller program under brix sim run: the time of reading the whole EEPROM, and
 * of a run of command exchanges with remote module 1 on COM8 (the built-in controller's), each
 * timed by the program itself. Built against the controller library; run only under the runner.
 *   eeprom          reads the whole EEPROM in one call
 *   serial COUNT    COUNT exchanges of "$01M" and its reply */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "BrixSDK_CE.h"

static double nowSeconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

static int eeprom(void) {
  const uint32_t size = kor_GetMemorySize(1);
  uint8_t* contents = malloc(size);
  if (contents == NULL) return 1;
  const double start = nowSeconds();
  const int read = (int)kor_ReadMemory(0, contents, size, 1);
  printf("EEPROM read of %u bytes: %.1f s%s\n", size, nowSeconds() - start,
         read == 1 ? "" : " (failed)");
  free(contents);
  return read == 1 ? 0 : 1;
}

static int serial(int count) {
  const KOR_HANDLE line = uart_Open("COM8,115200,N,8,1");
  if (line == KOR_INVALID_HANDLE) return 1;
  int answered = 0;
  const double start = nowSeconds();
  for (int i = 0; i < count; ++i) {
    char reply[128] = "";
    if (uart_SendCmd(line, "$01M", reply) == 1) ++answered;
  }
  printf("%d serial exchanges (%d answered): %.2f s\n", count, answered, nowSeconds() - start);
  uart_Close(line);
  return answered == count ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "eeprom") == 0) return eeprom();
  if (argc > 2 && strcmp(argv[1], "serial") == 0) return serial(atoi(argv[2]));
  fprintf(stderr, "usage: sim_run_figures eeprom | serial COUNT\n");
  return 2;
}
