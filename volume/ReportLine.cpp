/*
 * Formats one line in a fixed stack buffer and appends it, keeping the report's earlier lines.
 */
#include "volume/ReportLine.h"

#include <cstdarg>
#include <cstdio>

void addReportLine(std::string& report, const char* format, ...)
{
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    report += line;
    report += '\n';
}
