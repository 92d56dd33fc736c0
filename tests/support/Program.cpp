#include "tests/support/Program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string_view>

namespace testsupport {

namespace {

// This process's environment with the program's changes applied, as NAME=value entries.
std::vector<std::string> environmentFor(const Program& program) {
    std::vector<std::string> entries;
    for (char** variable = environ; *variable; ++variable) {
        const std::string_view entry(*variable);
        const std::string_view name = entry.substr(0, entry.find('='));
        bool changed = false;
        for (const auto& change : program.environment)
            changed = changed || change.first == name;
        if (!changed) entries.emplace_back(entry);
    }
    for (const auto& [name, value] : program.environment)
        if (value) entries.push_back(name + "=" + *value);
    return entries;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) == 0) read = ends[0], write = ends[1];
    }
    ~Pipe() {
        closeWrite();
        if (read >= 0) ::close(read);
    }
    void closeWrite() {
        if (write >= 0) ::close(write);
        write = -1;
    }
};

}  // namespace

ProgramRun runProgram(const Program& program) {
    ProgramRun run;
    std::vector<std::string> arguments = program.arguments;
    std::vector<std::string> environment = environmentFor(program);
    std::vector<char*> argv = pointersTo(arguments);
    std::vector<char*> envp = pointersTo(environment);
    Pipe output, errors;
    if (argv.size() < 2 || output.read < 0 || errors.read < 0) return run;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output.write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, program.errorsWithOutput ? output.write : errors.write, STDERR_FILENO);
    if (!program.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, program.folder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);  // its own group, killed as one
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t child = 0;
    run.started = ::posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    output.closeWrite();
    errors.closeWrite();
    if (!run.started) return run;

    // Reads until the program has ended and nothing more is waiting in the pipes: something it
    // started in the background may keep them open, so its own end is what counts.
    const auto deadline = std::chrono::steady_clock::now() + program.timeout;
    int status = 0;
    bool ended = false;
    bool timedOut = false;
    pollfd ends[2] = {{output.read, POLLIN, 0}, {errors.read, POLLIN, 0}};
    std::string* const targets[2] = {&run.output, &run.errors};
    for (;;) {
        if (!ended) ended = ::waitpid(child, &status, WNOHANG) == child;
        bool readSomething = false;
        if (::poll(ends, 2, ended ? 0 : 50) > 0) {
            for (int i = 0; i < 2; ++i) {
                if (ends[i].revents == 0) continue;
                char buffer[4096];
                const ssize_t n = ::read(ends[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    targets[i]->append(buffer, static_cast<size_t>(n));
                    readSomething = true;
                } else {
                    ends[i].fd = -1;  // at its end: poll leaves it alone from now on
                }
            }
        }
        if (ended && !readSomething) break;
        if (std::chrono::steady_clock::now() > deadline) {
            if (!ended) {
                ::kill(-child, SIGKILL);
                ::waitpid(child, &status, 0);
                timedOut = true;
            }
            break;
        }
    }
    run.exitCode = !timedOut && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace testsupport
