#pragma once
// Runs a tool's command function in-process with its standard output and
// standard error captured, and lists a folder, for the tools' tests.

#include <functional>
#include <string>
#include <vector>

struct ToolRun {
    int exitCode = 0;
    std::string out;
    std::string err;
};

ToolRun runTool(int (*command)(int, const char* const*), const std::string& program, const std::vector<std::string>& arguments);

// File names in a folder, sorted.
std::vector<std::string> listFolder(const std::string& folder);
