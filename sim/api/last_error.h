// The text of brixsim_LastError, kept per thread, for the calls of BrixSim.h in every file.
#pragma once

#include <string>

// Keeps why as the calling thread's last error (cut to the room there is); returns 0, what a
// failing call returns.
int lasterror_Fail(const std::string& why);
// Clears the calling thread's last error, after a call that succeeded.
void lasterror_Clear();
