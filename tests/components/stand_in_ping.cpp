/*
 * Lets code that runs "ping" through PATH meet a shell script with a fixed answer. The constructor
 * writes the answer and the script into one folder, where the script also appends its calls.
 */
#include "stand_in_ping.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

StandInPing::StandInPing(const std::string& output) {
    const char* path = std::getenv("PATH");
    // Copied before setenv, which may invalidate the pointer from getenv.
    previousPath_ = path ? path : "";
    testing_support::WriteFile(folder_ / "output", output);
    const auto script = folder_ / "ping";
    testing_support::WriteFile(script,
                               "#!/bin/sh\n"
                               "dir=$(dirname \"$0\")\n"
                               "(IFS='|'; printf '%s\\n' \"$*\") >> \"$dir/calls\"\n"
                               "cat \"$dir/output\"\n");
    // The PATH search needs the script to be executable.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    setenv("PATH", (folder_.path().string() + ":" + previousPath_).c_str(), 1);
}

StandInPing::~StandInPing() {
    setenv("PATH", previousPath_.c_str(), 1);
}

std::vector<std::string> StandInPing::calls() const {
    std::vector<std::string> result;
    // The script creates this file at its first call.
    if (!std::filesystem::exists(folder_ / "calls")) return result;
    std::istringstream lines(testing_support::ReadFile(folder_ / "calls"));
    for (std::string line; std::getline(lines, line);) result.push_back(line);
    return result;
}
