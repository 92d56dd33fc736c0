#include "tools/cli/Progress.h"

#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace cli {

namespace {

constexpr std::chrono::milliseconds kQuietStart{2000};
constexpr std::chrono::milliseconds kRefresh{200};

}  // namespace

Progress::Progress(bool enabled) : enabled_(enabled && isatty(STDERR_FILENO) == 1) {}

Progress::~Progress() { finish(); }

void Progress::update(double fraction) {
    if (!enabled_) return;
    const Clock::time_point now = Clock::now();
    if (now - start_ < kQuietStart || (shown_ && now - lastShown_ < kRefresh)) return;
    lastShown_ = now;
    shown_ = true;
    const double done = std::fmin(std::fmax(fraction, 0.0), 1.0);
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const auto left = static_cast<long>(done > 0.0 ? std::lround(elapsed * (1.0 - done) / done) : 0);
    // Erasing to the end of the line keeps a shorter text from leaving the tail of a longer one.
    std::fprintf(stderr, "\r%3d%%  %ld:%02ld left\x1b[K", static_cast<int>(done * 100.0), left / 60, left % 60);
    std::fflush(stderr);
}

void Progress::finish() {
    if (!shown_) return;
    shown_ = false;
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
}

}  // namespace cli
