/* The panel demo, with its main renamed, for the panel's host to run in its own process. */
#define main panel_demo_main
#include "../../examples/panel_demo.c"
