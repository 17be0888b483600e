// Files of brix's data commands, as dd and xxd treat them: "-" is stdin or stdout, sizes are
// checked before anything is read, and a write counts as done only once the data reached the
// file (closed without an error). Failures throw CommandFailure with the path and the reason.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The bytes of path ("-": stdin), refused when there are more than room of them (checked from
// the size of a regular file before reading it; other streams are read up to room + 1 bytes).
std::vector<uint8_t> fileio_Read(const std::string& path, uint64_t room);
// Writes bytes to path ("-": stdout), replacing the file.
void fileio_Write(const std::string& path, const std::vector<uint8_t>& bytes);
