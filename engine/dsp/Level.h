#pragma once

#include <algorithm>
#include <cmath>

namespace engine::dsp {

// [audio thread] The largest of `count` reductions in dB, 0 when there are none (NaNs do not
// count). Four running maxima, so that the comparisons do not wait on one another.
inline double largestReduction(const double* reductionsDb, int count) {
    double largest[4] = {};
    int k = 0;
    for (; k + 4 <= count; k += 4)
        for (int i = 0; i < 4; ++i)
            largest[i] = std::max(largest[i], reductionsDb[k + i]);
    for (; k < count; ++k)
        largest[0] = std::max(largest[0], reductionsDb[k]);
    return std::max(std::max(largest[0], largest[1]), std::max(largest[2], largest[3]));
}

// [audio thread] Multiplies each frame of the channels by its drive gain, in place.
inline void applyDrive(double* const* channels, int channelCount, int frames, const double* driveGains) {
    for (int c = 0; c < channelCount; ++c)
        for (int k = 0; k < frames; ++k)
            channels[c][k] *= driveGains[k];
}

// [audio thread] Takes each frame's drive gain back out of the channels. A gain that holds over
// the whole run multiplies by its inverse, one division instead of one a sample, at most an ulp
// away from dividing.
inline void removeDrive(double* const* channels, int channelCount, int frames, const double* driveGains) {
    if (frames <= 0) return;
    const double first = driveGains[0];
    if (std::all_of(driveGains + 1, driveGains + frames, [first](double gain) { return gain == first; })) {
        const double inverse = 1.0 / first;
        for (int c = 0; c < channelCount; ++c)
            for (int k = 0; k < frames; ++k)
                channels[c][k] *= inverse;
        return;
    }
    for (int c = 0; c < channelCount; ++c)
        for (int k = 0; k < frames; ++k)
            channels[c][k] /= driveGains[k];
}

// [any thread] Linear gain of a level in dB.
inline double dbToGain(double db) { return std::pow(10.0, db / 20.0); }

// [any thread] Clamps a setting into its range; a NaN lands on the low end instead of reaching an
// integer conversion or a table index.
inline double clampSetting(double value, double lowest, double highest) {
    if (!(value > lowest)) return lowest;
    return value < highest ? value : highest;
}

}  // namespace engine::dsp
