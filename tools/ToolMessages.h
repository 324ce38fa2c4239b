#pragma once
// How the command-line tools report a problem: "PROGRAM: message" on
// standard error. A usage error also points to --help and gives exit status
// 2; any other failure gives exit status 1.

#include <string>

int toolUsageError(const char* program, const std::string& message);
int toolFailure(const char* program, const std::string& message);
