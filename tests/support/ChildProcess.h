#pragma once

// Runs a piece of a test in a forked child process with a deadline, so that a call that hangs or
// crashes fails its test instead of stopping the whole suite, and so that limits and identities
// set for the piece (file-size limits, another user) end with it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <functional>
#include <string>

namespace testsupport {

// body runs in the child and returns its complaints, empty when all went well. The result is
// those complaints, or why the child did not come back (killed at the deadline, crashed).
inline std::string complaintsFromChild(const std::function<std::string()>& body, std::chrono::milliseconds deadline) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return "no pipe for the child";
    const pid_t child = ::fork();
    if (child < 0) return "could not fork";
    if (child == 0) {
        ::close(pipe[0]);
        std::string complaints;
        try {
            complaints = body();
        } catch (const std::exception& error) {
            complaints = std::string("exception: ") + error.what();
        }
        for (std::size_t at = 0; at < complaints.size();) {
            const ssize_t written = ::write(pipe[1], complaints.data() + at, complaints.size() - at);
            if (written <= 0) break;
            at += static_cast<std::size_t>(written);
        }
        ::_exit(0);
    }
    ::close(pipe[1]);

    std::string complaints;
    bool timedOut = false;
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd wait{pipe[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) == 0) {
            timedOut = true;
            break;
        }
        char buffer[4096];
        const ssize_t got = ::read(pipe[0], buffer, sizeof buffer);
        if (got <= 0) break;
        complaints.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe[0]);
    if (timedOut) ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (timedOut) return "did not finish within " + std::to_string(deadline.count()) + " ms. " + complaints;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child ended abnormally (status " + std::to_string(status) + "). " + complaints;
    return complaints;
}

// Milliseconds since start, for complaints about slow calls.
inline long long millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace testsupport
