#pragma once

// Runs a tool of the LV2 toolbox for a test and collects what it prints.
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace lv2test {

struct Outcome {
    int exitCode = -1;
    std::string output;  // stdout and stderr together
};

inline std::string quote(const std::string& text) { return "'" + text + "'"; }

inline Outcome runCommand(const std::vector<std::string>& words) {
    std::string command;
    for (const std::string& word : words)
        command += quote(word) + " ";
    command += "2>&1";
    Outcome outcome;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return outcome;
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        outcome.output.append(buffer, n);
    const int status = pclose(pipe);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

}  // namespace lv2test
