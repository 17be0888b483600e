// The library exports exactly the functions listed as built, each declared in the public header,
// with undecorated C names, and nothing else.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

// Compares three sets of function names: those nm finds in the built library, those in the export
// list and those declared in the public header. The first two must be equal, and each listed name
// must be declared, though the header may declare more. The paths come from BRIX_ macros. A file
// that cannot be opened reads as empty text, so the tests also check that their sets are not empty
// or have the expected size.
std::string readFile(const char* path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Every "KOR_API <type> name(" of the header: the identifier just before the parenthesis.
std::set<std::string> declaredFunctions() {
  const std::string header = readFile(BRIX_HEADER);
  std::set<std::string> names;
  // The leading newline ties the match to the start of a line, so KOR_API inside a comment or a
  // #define is not taken for a declaration.
  const std::string marker = "\nKOR_API ";
  for (size_t at = header.find(marker); at != std::string::npos; at = header.find(marker, at + 1)) {
    size_t end = header.find('(', at);
    while (end > at && std::isspace(static_cast<unsigned char>(header[end - 1]))) --end;
    size_t begin = end;
    while (begin > at && (std::isalnum(static_cast<unsigned char>(header[begin - 1])) ||
                          header[begin - 1] == '_')) {
      --begin;
    }
    names.insert(header.substr(begin, end - begin));
  }
  return names;
}

std::set<std::string> listedExports() {
  std::istringstream lines(readFile(BRIX_EXPORTS));
  std::set<std::string> names;
  for (std::string line; std::getline(lines, line);) {
    // The line is kept whole, so a trailing space would become part of the name and break the
    // match.
    if (!line.empty() && line[0] != '#') names.insert(line);
  }
  return names;
}

std::set<std::string> exportedSymbols() {
  const std::string command = std::string("nm -D --defined-only ") + BRIX_LIBRARY;
  FILE* pipe = popen(command.c_str(), "r");
  std::set<std::string> names;
  // An empty set differs from the non-empty list, so a failed start of nm fails the test.
  if (pipe == nullptr) return names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    char type = 0;
    char name[400] = "";
    // The skipped address is not counted by sscanf, hence 2. Type T is a global function in the
    // code section; exported data is passed over.
    if (std::sscanf(line, "%*s %c %399s", &type, name) == 2 && type == 'T') names.insert(name);
  }
  pclose(pipe);
  return names;
}

}  // namespace

TEST(Exports, LibraryExportsExactlyTheBuiltFunctions) {
  const std::set<std::string> listed = listedExports();
  // Without this, a missing list and a failed nm would compare as two equal empty sets.
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(exportedSymbols(), listed);
}

TEST(Exports, EveryBuiltFunctionIsDeclaredInTheHeader) {
  const std::set<std::string> declared = declaredFunctions();
  // Adding or removing a declaration means changing this count.
  EXPECT_EQ(declared.size(), 134u);  // the whole API of the controller library
  for (const std::string& name : listedExports()) {
    EXPECT_EQ(declared.count(name), 1u) << name << " is exported but not declared";
  }
}
