/* Tests the conveyor against the virtual controller of controller.toml (BRIX_SIM): the test sets
 * the inputs through BrixSim.h as the machine would, runs one scan and checks the output
 * latches the module holds. */
#include <stdio.h>

#include "BrixSim.h"
#include "conveyor.h"

static int failures = 0;

static void expectMotor(uint32_t inputs, int running, const char* what) {
  brixsim_SetInputs(0, inputs);
  if (conveyor_Scan() == 0) {
    printf("FAIL %s: the scan failed\n", what);
    ++failures;
    return;
  }
  const int motor = (brixsim_GetOutputs(0) & 0x01) != 0;
  printf("%s %s: motor %s\n", motor == running ? "ok  " : "FAIL", what, motor ? "on" : "off");
  if (motor != running) ++failures;
}

int main(void) {
  expectMotor(0x00, 0, "idle");
  expectMotor(0x01, 1, "start pressed");
  expectMotor(0x03, 0, "stop switch wins");
  expectMotor(0x00, 0, "start released");
  return failures == 0 ? 0 : 1;
}
