// Keeps a memory model's contents in a file, so that they survive a reset of the virtual
// controller and the end of the program. Saving writes a temporary file beside the target and
// renames it over the target, so a reader never sees a half-written file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Fills data from path. A missing file leaves data as it is and succeeds (a new memory); a file
// of another size or an unreadable one fails with the reason in error.
bool memoryfile_Load(const std::string& path, uint8_t* data, size_t size, std::string* error);
// Replaces path atomically with the size bytes of data.
bool memoryfile_Save(const std::string& path, const uint8_t* data, size_t size, std::string* error);
