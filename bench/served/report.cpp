/*
 * Formats one run's results as three tables on stdout: port access, whole-EEPROM read and
 * interrupt latency. Figures are looked up by name, a measurement's prefix plus a suffix such as
 * .median, in the in-process or the attached map. A name that was not measured prints as nan and
 * does not stop the report. Nothing is measured or stored here.
 */
#include "report.h"

#include <cstdio>

#include "interrupt_latency.h"

namespace {

// How many times dearer the attached way is: 300 ns attached over 100 ns in-process gives 3.00. If
// either figure is missing, the NaN carries through the division.
double ratio(const Measured& measured, const std::string& name) {
  return figures_Get(measured.attached, name) / figures_Get(measured.inProcess, name);
}

void printPorts(const Measured& measured) {
  // The run count in the heading is the in-process one and stands for both columns.
  std::printf(
      "Port access, ns per access (median of %.0f runs of the same loop, [min..max] of the "
      "runs)\n",
      figures_Get(measured.inProcess, "read.count"));
  std::printf("  %-26s %-22s %-22s %s\n", "", "in-process", "attached", "attached/in-process");
  // The key selects the figures and must match the prefix they were stored under; the label is
  // only printed.
  const struct {
    const char* key;
    const char* label;
  } rows[] = {{"read", "read  _kor_slot_inp(0, 0)"}, {"write", "write _kor_slot_outp(0, 0)"}};
  for (const auto& row : rows) {
    const std::string key = row.key;
    // Median and range are first joined into one string, so that the %-22s below can pad them as a
    // single column. snprintf cuts a longer text to fit the buffer.
    char own[64];
    char served[64];
    std::snprintf(own, sizeof own, "%7.1f [%.1f..%.1f]",
                  figures_Get(measured.inProcess, key + ".median"),
                  figures_Get(measured.inProcess, key + ".min"),
                  figures_Get(measured.inProcess, key + ".max"));
    std::snprintf(served, sizeof served, "%7.1f [%.1f..%.1f]",
                  figures_Get(measured.attached, key + ".median"),
                  figures_Get(measured.attached, key + ".min"),
                  figures_Get(measured.attached, key + ".max"));
    std::printf("  %-26s %-22s %-22s %.2f\n", row.label, own, served,
                ratio(measured, key + ".median"));
  }
}

void printEeprom(const Measured& measured) {
  // Size, access count and number of reads come from the attached figures, though the heading
  // covers both rows below.
  std::printf(
      "\nWhole-EEPROM read, kor_ReadMemory of %.0f bytes (%.0f port accesses), ms (median of "
      "%.0f reads, [min..max])\n",
      figures_Get(measured.attached, "eeprom.bytes"),
      figures_Get(measured.attached, "eeprom.accesses"),
      figures_Get(measured.attached, "eeprom.count"));
  // The pairs hold pointers, so the maps are not copied for the loop.
  for (const auto& [label, figures] :
       {std::pair{"in-process", &measured.inProcess}, std::pair{"attached", &measured.attached}}) {
    std::printf("  %-12s %8.2f [%.2f..%.2f]\n", label, figures_Get(*figures, "eeprom.median"),
                figures_Get(*figures, "eeprom.min"), figures_Get(*figures, "eeprom.max"));
  }
  std::printf("  attached/in-process %.2f\n", ratio(measured, "eeprom.median"));
}

// Prints one row from the spread stored under key; the minimum is left out. The widths must match
// the heading row in printInterrupts.
void printLatency(const char* label, const Figures& figures, const std::string& key) {
  std::printf("  %-64s %5.0f %8.1f %8.1f %8.1f %8.1f\n", label,
              figures_Get(figures, key + ".count"), figures_Get(figures, key + ".median"),
              figures_Get(figures, key + ".p90"), figures_Get(figures, key + ".p99"),
              figures_Get(figures, key + ".max"));
}

void printInterrupts(const Measured& measured) {
  std::printf(
      "\nInterrupt latency, raise -> the registered callback of the listening program (slot %d), "
      "us\n",
      kLatencySlot);
  std::printf("  %-64s %5s %8s %8s %8s %8s\n", "", "n", "median", "p90", "p99", "max");
  printLatency("in-process: brixsim_RaiseInterrupt in the callback's own process",
               measured.inProcess, "api");
  printLatency("attached: brixsim_RaiseInterrupt in another attached process", measured.attached,
               "api");
  // Kept in a named string because printLatency takes a plain pointer to its text. A label over 64
  // characters is not cut but pushes its row's numbers to the right.
  const std::string tool =
      "attached: brix --attach " + measured.served + " irq raise " + std::to_string(kLatencySlot);
  printLatency(tool.c_str(), measured.attached, "tool");
  std::printf(
      "    the tool path counts from brix's raise, seen in the shared state (late by at most one\n"
      "    10 us look); a whole brix run took %.1f us (median, start to exit), hence fewer "
      "samples\n",
      figures_Get(measured.attached, "toolrun.median"));
}

}  // namespace

void report_Print(const Measured& measured) {
  std::printf("Served virtual controller, measured in one run (build type: %s)\n",
              measured.buildType.c_str());
  std::printf("attached: processes started with BRIX_SIM_ATTACH=%s, served by brix sim serve\n\n",
              measured.served.c_str());
  printPorts(measured);
  printEeprom(measured);
  printInterrupts(measured);
}
