/*
 * Calls a command function as a main would be called, between the start and end of GoogleTest's
 * output capture, and returns the exit code with both texts. GoogleTest allows one capture per
 * stream at a time, so runTool must not be nested.
 */
#include "ToolRun.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

ToolRun runTool(int (*command)(int, const char* const*), const std::string& program, const std::vector<std::string>& arguments)
{
    // These pointers borrow from program and arguments, which outlive the call.
    std::vector<const char*> argv;
    argv.push_back(program.c_str());
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    ToolRun run;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    run.exitCode = command(int(arguments.size() + 1), argv.data());
    std::fflush(stdout);
    std::fflush(stderr);
    run.err = testing::internal::GetCapturedStderr();
    run.out = testing::internal::GetCapturedStdout();
    return run;
}

std::vector<std::string> listFolder(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives no fixed order.
    std::sort(names.begin(), names.end());
    return names;
}
