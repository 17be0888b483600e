// The platform services the virtual controller reaches through the library: named events, COM
// names and the line settings applied to them, kernel I/O control requests, registry values.
#pragma once

// Hands the controller the hooks and installs its kernel I/O handler and registry provider.
void simhooks_Attach();
// Takes every hook back, for the library's early unload: the controller may outlive the library
// (a program that uses BrixSim.h itself keeps it), and must then call none of its code.
void simhooks_Detach();
