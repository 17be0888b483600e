/* The public headers compile as strict C99. */
#include "BrixSDK_CE.h"
#include "BrixSim.h"

int header_c99_compiles(void) {
  return (int)sizeof(KOR_HANDLE) + (int)sizeof(BrixSimHooks);
}
