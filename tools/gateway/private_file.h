// Files that hold secrets (broker passwords, TLS private keys) are used only when nobody but
// their owner can read or change them, as ssh treats its keys.
#pragma once

#include <string>

// True when path is a regular file of this user (or root) that neither group nor others may
// read, write or run; else false with *error naming the file, the reason and the fix.
bool privateFile_Check(const std::string& path, std::string* error);

// Reads such a file into *text (at most 64 KiB); false with *error as privateFile_Check or for a
// failed read.
bool privateFile_Read(const std::string& path, std::string* text, std::string* error);
