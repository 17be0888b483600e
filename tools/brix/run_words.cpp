#include "run_words.h"

namespace {

std::vector<std::string> gTaken;

}  // namespace

void runwords_Take(int* argc, char** argv) {
  // brix's own options come first; --attach takes the next word as its NAME.
  int at = 1;
  while (at < *argc && argv[at][0] == '-') at += std::string(argv[at]) == "--attach" ? 2 : 1;
  if (at + 1 >= *argc || std::string(argv[at]) != "sim" || std::string(argv[at + 1]) != "run") {
    return;
  }
  const int first = at + 2;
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
