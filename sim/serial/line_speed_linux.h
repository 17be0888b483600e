// The speed a terminal holds, whoever set it: the library through its port, or a terminal program
// that opened the line's path itself.
#pragma once

#include <cstdint>
#include <optional>

// The output speed of the terminal open as fd, in baud; none when it cannot be read.
std::optional<uint32_t> linespeed_Of(int fd);
