// The figures a measurement yields, by name. A role process prints them as "name value" lines
// for the coordinating process, which reads them back and prints the report.
#pragma once

#include <map>
#include <string>
#include <vector>

using Figures = std::map<std::string, double>;

std::string figures_Text(const Figures& figures);
// Reads figures_Text's lines; other lines are ignored.
Figures figures_Parse(const std::string& text);
// Adds prefix's min, median, p90, p99, max and count of samples.
void figures_AddSpread(Figures* figures, const std::string& prefix, std::vector<double> samples);
// The value of name, NaN when it is missing.
double figures_Get(const Figures& figures, const std::string& name);
