// Windows: every process keeps a virtual controller of its own (docs/served-controller.md says
// how a named file mapping would carry the served one there).
#include "served/served.h"

std::unique_ptr<Served> served_Serve(const std::string&, const DescriptionText&,
                                     std::string* error) {
  *error = "a served virtual controller needs a POSIX system";
  return nullptr;
}

std::unique_ptr<Served> served_Attach(const std::string&, std::string* error) {
  *error = "a served virtual controller needs a POSIX system";
  return nullptr;
}
