#pragma once

// Runs another program for a test, the way a user or a host starts it: no shell in between, so
// paths and arguments reach it exactly as given, whatever characters they hold.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct Program {
    // The first names the program: a path, or a name looked up on PATH.
    std::vector<std::string> arguments{};
    // Changes to this process's environment for the program: a value sets, nullopt removes.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment{};
    std::filesystem::path folder{};  // where it runs; empty for this process's folder
    std::chrono::seconds timeout{120};
    bool errorsWithOutput = false;  // its standard error goes into output, in order with it
};

struct ProgramRun {
    bool started = false;
    int exitCode = -1;     // -1 when it did not start, was ended by a signal or ran out of time
    std::string output{};  // standard output
    std::string errors{};  // standard error, unless errorsWithOutput
};

// The program's whole run; a program that outlives its timeout is killed with everything it started.
ProgramRun runProgram(const Program& program);

}  // namespace testsupport
