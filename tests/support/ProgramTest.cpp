#include "tests/support/Program.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using testsupport::Program;
using testsupport::ProgramRun;
using testsupport::runProgram;

// Arguments and paths reach the program untouched, with no shell to read quotes or dollars.
TEST(Program, PassesArgumentsEnvironmentAndFolderAsGiven) {
    const testsupport::TempFolder temp;
    const std::filesystem::path folder = temp.path() / "it's $HOME";
    std::filesystem::create_directories(folder);
    const ProgramRun run = runProgram({
        .arguments = {"sh", "-c", "printf '%s|%s|%s|%s' \"$1\" \"$PWD\" \"$ADDED\" \"${HOME-unset}\"; exit 3", "sh",
                      "a 'b' \"c\" $d"},
        .environment = {{"ADDED", "x y"}, {"HOME", std::nullopt}},
        .folder = folder,
    });
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.output, "a 'b' \"c\" $d|" + folder.string() + "|x y|unset");
}

TEST(Program, KeepsErrorsApartOrInOrderWithTheOutput) {
    Program program{.arguments = {"sh", "-c", "echo one; echo two >&2; echo three"}};
    ProgramRun run = runProgram(program);
    EXPECT_EQ(run.output, "one\nthree\n");
    EXPECT_EQ(run.errors, "two\n");
    program.errorsWithOutput = true;
    run = runProgram(program);
    EXPECT_EQ(run.output, "one\ntwo\nthree\n");
    EXPECT_EQ(run.errors, "");
}

TEST(Program, AMissingProgramDoesNotStart) {
    const ProgramRun run = runProgram({.arguments = {"/nonexistent/orvalline-tool"}});
    EXPECT_FALSE(run.started);
    EXPECT_EQ(run.exitCode, -1);
}

// A program past its time is killed with what it started, even while that holds the output open.
TEST(Program, AProgramPastItsTimeIsKilledWithItsChildren) {
    const auto started = std::chrono::steady_clock::now();
    const ProgramRun run = runProgram({.arguments = {"sh", "-c", "sleep 30 & echo begun; wait"}, .timeout = 1s});
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s) << "it waited for the sleep";
    EXPECT_EQ(run.exitCode, -1);
    EXPECT_EQ(run.output, "begun\n");
}

}  // namespace
