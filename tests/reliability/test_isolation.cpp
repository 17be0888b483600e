// Two processes, each with its own virtual controller, side by side: they share no
// pseudo-terminal, no memory contents and no events.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/report_fields.h"

namespace {

FILE* start(const std::string& pattern, int interrupts) {
  const std::string command =
      std::string(ISOLATION_PROBE) + " " + pattern + " " + std::to_string(interrupts);
  return popen(command.c_str(), "r");
}

std::string finish(FILE* probe) {
  char line[512] = "";
  if (std::fgets(line, sizeof line, probe) == nullptr) line[0] = '\0';
  pclose(probe);
  return line;
}

TEST(Isolation, TwoProcessesShareNoLineMemoryOrEvent) {
  FILE* first = start("0x11", 5);
  FILE* second = start("0x22", 9);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  const std::string a = finish(first);
  const std::string b = finish(second);
  SCOPED_TRACE(a + b);
  EXPECT_FALSE(reportfields_Value(a, "pty").empty());
  EXPECT_NE(reportfields_Value(a, "pty"), reportfields_Value(b, "pty"));
  for (const std::string& report : {a, b}) {
    EXPECT_EQ(reportfields_Value(report, "sram"), "1");
    EXPECT_EQ(reportfields_Value(report, "eeprom"), "1");
    EXPECT_EQ(reportfields_Value(report, "exchanged"), "1");
  }
  // Each callback served exactly its own process's interrupts.
  EXPECT_EQ(reportfields_Value(a, "served"), "5");
  EXPECT_EQ(reportfields_Value(b, "served"), "9");
}

}  // namespace
