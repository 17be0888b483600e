#include "run_words.h"

#include <algorithm>

namespace {

constexpr const char* kAttach = "--attach";
std::vector<std::string> gTaken;

bool isAttach(const std::string& word) {
  return word == kAttach || word.rfind(std::string(kAttach) + "=", 0) == 0;
}

}  // namespace

void runwords_Take(int* argc, char** argv) {
  // brix's own options come first; --attach takes the next word as its NAME.
  int at = 1;
  while (at < *argc && argv[at][0] == '-') at += std::string(argv[at]) == kAttach ? 2 : 1;
  if (at + 1 >= *argc || std::string(argv[at]) != "sim" || std::string(argv[at + 1]) != "run") {
    return;
  }
  int first = at + 2;
  // --attach NAME first after run is brix's too: it moves before "sim", where brix takes it.
  if (first < *argc && isAttach(argv[first])) {
    const int used = std::min(std::string(argv[first]) == kAttach ? 2 : 1, *argc - first);
    std::rotate(argv + at, argv + first, argv + first + used);
    first += used;
  }
  if (first + 1 == *argc &&
      (std::string(argv[first]) == "--help" || std::string(argv[first]) == "-h")) {
    return;
  }
  gTaken.assign(argv + first, argv + *argc);
  *argc = first;
  argv[first] = nullptr;
}

const std::vector<std::string>& runwords_Taken() {
  return gTaken;
}
