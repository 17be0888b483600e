// The library's process attach and detach, run by the loader entry of each platform: attach
// creates the memory locks and the empty port table; detach releases them in reverse order.
#pragma once

void library_ProcessAttach();
void library_ProcessDetach();
