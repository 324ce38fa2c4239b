#pragma once
// The readers' and the conversion's report: what was done, one line per
// step ("- Read ...", "- Window ...", "- Resampled ..."), shown by the
// importer and the viewer on the console. GL-free.

#include <string>

// Appends one printf-formatted line and its newline to report (a line is cut
// at 1023 characters).
void addReportLine(std::string& report, const char* format, ...) __attribute__((format(printf, 2, 3)));
