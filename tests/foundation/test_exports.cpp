// The library exports exactly the functions listed as built, each declared in the public header,
// with undecorated C names, and nothing else.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

std::string readFile(const char* path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::set<std::string> declaredFunctions() {
  const std::string header = readFile(BRIX_HEADER);
  const std::regex declaration(R"(KOR_API\s+[A-Za-z_][A-Za-z0-9_ ]*?[\s*]+([A-Za-z_]\w*)\s*\()");
  std::set<std::string> names;
  for (std::sregex_iterator it(header.begin(), header.end(), declaration), end; it != end; ++it) {
    names.insert((*it)[1]);
  }
  return names;
}

std::set<std::string> listedExports() {
  std::istringstream lines(readFile(BRIX_EXPORTS));
  std::set<std::string> names;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line[0] != '#') names.insert(line);
  }
  return names;
}

std::set<std::string> exportedSymbols() {
  const std::string command = std::string("nm -D --defined-only ") + BRIX_LIBRARY;
  FILE* pipe = popen(command.c_str(), "r");
  std::set<std::string> names;
  if (pipe == nullptr) return names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    char type = 0;
    char name[400] = "";
    if (std::sscanf(line, "%*s %c %399s", &type, name) == 2 && type == 'T') names.insert(name);
  }
  pclose(pipe);
  return names;
}

}  // namespace

TEST(Exports, LibraryExportsExactlyTheBuiltFunctions) {
  const std::set<std::string> listed = listedExports();
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(exportedSymbols(), listed);
}

TEST(Exports, EveryBuiltFunctionIsDeclaredInTheHeader) {
  const std::set<std::string> declared = declaredFunctions();
  EXPECT_EQ(declared.size(), 134u);  // the whole API of the controller library
  for (const std::string& name : listedExports()) {
    EXPECT_EQ(declared.count(name), 1u) << name << " is exported but not declared";
  }
}
