/*
 * Both functions only print and hand back the status; the program ends only when the caller
 * returns it from main.
 */
#include "tools/ToolMessages.h"

#include <cstdio>

int toolUsageError(const char* program, const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
    std::fprintf(stderr, "Run '%s --help' for the options.\n", program);
    return 2;
}

int toolFailure(const char* program, const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
    return 1;
}
