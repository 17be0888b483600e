// Any text handed to the controller description parser is either accepted or refused with a
// message naming a line; it never crashes or overruns.
#include <cstddef>
#include <cstdint>
#include <string>

#include "description/description.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Description description;
  std::string error;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (!description_Parse(text, &description, &error) && error.rfind("line ", 0) != 0) {
    __builtin_trap();
  }
  return 0;
}
