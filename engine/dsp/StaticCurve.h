#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <stdexcept>

namespace engine::dsp {

// Static gain reduction in dB against detector level, one entry per dB from -80 dB to +40 dB.
struct StaticCurve {
    static constexpr int kEntries = 121;
    static constexpr double kLowestLevelDb = -80.0;

    std::array<double, kEntries> reductionDb{};

    // [any thread] Reduction in dB (0 or more) at a level in dB; the last segment extends upwards.
    double lookup(double levelDb) const {
        const double x = levelDb - kLowestLevelDb;
        if (!(x > 0.0)) return std::max(0.0, reductionDb[0]);  // also catches NaN
        const auto& t = reductionDb;
        if (x >= 120.0) return std::max(0.0, t[120] + (t[120] - t[119]) * (x - 120.0));
        const int i = static_cast<int>(x);
        return std::max(0.0, t[i] + (t[i + 1] - t[i]) * (x - i));
    }
};

// Builds a curve that is 0 below firstLevelDb, holds `entries` from firstLevelDb to lastLevelDb and
// then follows the straight line through the last entry with the given slope (0 for a flat tail).
// Evaluated at compile time; a list whose length does not match its level range fails the build.
template <std::size_t N>
constexpr StaticCurve makeStaticCurve(int firstLevelDb, int lastLevelDb, const double (&entries)[N],
                                      double tailDbPerDb) {
    if (lastLevelDb - firstLevelDb + 1 != static_cast<int>(N) || firstLevelDb < -80 || lastLevelDb > 40)
        throw std::logic_error("curve entries do not match their level range");
    StaticCurve curve{};
    const int first = firstLevelDb + 80;
    for (std::size_t j = 0; j < N; ++j)
        curve.reductionDb[first + j] = entries[j];
    const int last = lastLevelDb + 80;
    const double lastEntry = entries[N - 1];
    for (int i = last + 1; i < StaticCurve::kEntries; ++i)
        curve.reductionDb[i] = lastEntry + tailDbPerDb * (i - last);
    return curve;
}

}  // namespace engine::dsp
