/* Smoke test of a controller build, safe to run on any host: it calls only functions that
 * execute no port instruction (versions, the last error and its messages) and exchanges one
 * command with a peer on a pseudo-terminal that COM5 leads to.
 * Exits 0 when everything answered as it must, else prints what did not. The Windows build
 * checks the versions and errors only. */
#define _XOPEN_SOURCE 700
#include <stdio.h>
#include <string.h>
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "BrixSDK_CE.h"

static int failures;

static void check(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "controller smoke: %s\n", what);
    ++failures;
  }
}

static void checkVersionsAndErrors(void) {
  char version[16] = {0};
  kor_GetSDKVersion(version);
  check(strcmp(version, "1.0.1.7") == 0, "kor_GetSDKVersion is not 1.0.1.7");
  check(kor_CheckSDKVersion(0x01000107u) == 1, "kor_CheckSDKVersion refuses its own version");
  kor_SetLastError(KOR_ERR_UART_OPEN);
  check(kor_GetLastError() == KOR_ERR_UART_OPEN, "the last error does not hold a stored code");
  char message[64] = {0};
  kor_GetErrorMessage(KOR_ERR_UART_OPEN, message);
  check(message[0] != '\0', "kor_GetErrorMessage has no text for KOR_ERR_UART_OPEN");
  kor_ClearLastError();
  check(kor_GetLastError() == KOR_ERR_SUCCESS, "the last error survives its clear");
}

#ifndef _WIN32
/* The module's side of the line: reads one command up to its carriage return and answers. */
static void answerOneCommand(int master) {
  char byte;
  while (read(master, &byte, 1) == 1 && byte != '\r') {
  }
  static const char reply[] = "!01SMOKE\r";
  if (write(master, reply, sizeof reply - 1) != (ssize_t)(sizeof reply - 1)) _exit(1);
  /* Keep the master open until the library has read the reply. */
  sleep(2);
  _exit(0);
}

static void checkSerialExchange(void) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  check(master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0,
        "no pseudo-terminal for the serial exchange");
  if (master < 0) return;
  setenv("BRIX_COM5", ptsname(master), 1);
  const pid_t peer = fork();
  if (peer == 0) answerOneCommand(master);
  const KOR_HANDLE port = uart_Open("COM5,9600,N,8,1");
  check(port != KOR_INVALID_HANDLE, "uart_Open of COM5 failed");
  if (port != KOR_INVALID_HANDLE) {
    char reply[64] = {0};
    check(uart_SendCmd(port, "$01M", reply) == 1, "uart_SendCmd got no reply");
    check(strcmp(reply, "!01SMOKE") == 0, "uart_SendCmd's reply is not the peer's");
    check(uart_Close(port) == 1, "uart_Close failed");
  }
  kill(peer, SIGTERM);
  waitpid(peer, NULL, 0);
  close(master);
}

#endif

int main(void) {
  checkVersionsAndErrors();
#ifndef _WIN32
  checkSerialExchange();
#endif
  if (failures == 0) printf("controller smoke: ok\n");
  return failures == 0 ? 0 : 1;
}
