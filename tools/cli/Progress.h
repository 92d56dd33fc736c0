#pragma once

// Progress of a long job on standard error: a percentage and the time left, rewritten in place.
// It shows only on a terminal, and only once the job has run for two seconds, so short jobs,
// pipes and log files stay clean.

#include <chrono>

namespace cli {

class Progress {
public:
    // enabled: false for --quiet; a standard error that is not a terminal turns it off too.
    explicit Progress(bool enabled);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // fraction: 0 to 1 of the job done.
    void update(double fraction);
    // Clears the line; also done on destruction, so a failure's message starts on a clean line.
    void finish();

private:
    using Clock = std::chrono::steady_clock;
    bool enabled_;
    bool shown_ = false;
    Clock::time_point start_ = Clock::now();
    Clock::time_point lastShown_{};
};

}  // namespace cli
