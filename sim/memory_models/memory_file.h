// Keeps a memory model's contents in a file, so that they survive a reset of the virtual
// controller and the end of the program. Saving writes a temporary file beside the target and
// renames it over the target, so a reader never sees a half-written file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What an image of a memory of size bytes must be, for messages.
std::string memoryfile_SizeRule(uint64_t size);
// Fills data from path, a regular file of exactly size bytes (opened without blocking, so a FIFO
// is refused, not waited on). A missing file leaves data as it is and succeeds (a new memory);
// anything else that is wrong fails with the reason in error.
bool memoryfile_Load(const std::string& path, uint8_t* data, size_t size, std::string* error);
// Replaces the file path names atomically with the size bytes of data. A link keeps leading to
// the file, which keeps its permissions (given to the temporary file, owner-only until then, only
// once the data are in); a file this process may not write is left alone (false).
bool memoryfile_Save(const std::string& path, const uint8_t* data, size_t size, std::string* error);
// Removes the temporary files that saves of path by processes no longer running left behind
// (a process killed during its save).
void memoryfile_RemoveStale(const std::string& path);
