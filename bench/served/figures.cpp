/*
 * Turns named figures into text and back, and reduces raw samples to a spread under one prefix.
 * What figures_Text writes, figures_Parse can read in another process.
 */
#include "figures.h"

#include <algorithm>
#include <limits>
#include <sstream>

#include "percentile.h"

std::string figures_Text(const Figures& figures) {
  std::ostringstream text;
  // 17 significant digits bring a double back unchanged.
  text.precision(17);
  for (const auto& [name, value] : figures) text << name << " " << value << "\n";
  return text.str();
}

Figures figures_Parse(const std::string& text) {
  Figures figures;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string name;
    double value = 0;
    // A line without a number after its first word is skipped; a repeated name keeps the last
    // value.
    if (words >> name >> value) figures[name] = value;
  }
  return figures;
}

void figures_AddSpread(Figures* figures, const std::string& prefix, std::vector<double> samples) {
  // No samples add no names, so figures_Get later gives NaN.
  if (samples.empty()) return;
  // The first and last elements are the min and max only once sorted.
  std::sort(samples.begin(), samples.end());
  (*figures)[prefix + ".min"] = samples.front();
  (*figures)[prefix + ".median"] = bench_Percentile(samples, 0.5);
  (*figures)[prefix + ".p90"] = bench_Percentile(samples, 0.9);
  (*figures)[prefix + ".p99"] = bench_Percentile(samples, 0.99);
  (*figures)[prefix + ".max"] = samples.back();
  (*figures)[prefix + ".count"] = static_cast<double>(samples.size());
}

double figures_Get(const Figures& figures, const std::string& name) {
  const auto found = figures.find(name);
  return found == figures.end() ? std::numeric_limits<double>::quiet_NaN() : found->second;
}
