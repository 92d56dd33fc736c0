#pragma once

#include <cstdint>

namespace engine {

// The per-block snapshot of the plug-in's parameters that the processing driver hands the engine.
// The initial values are the defaults the driver starts from and the engine's first "last" copy.
struct EngineParams {
    double inputDb = 0.0;
    double driveDb = -24.0;
    int32_t ratioIndex = 0;  // "4", "8", "12", "20", "All"
    double attack = 5.0;     // knob scale 1..7
    double release = 4.0;    // knob scale 1..7
    bool leftEnabled = true;
    double peakReduction = 0.0;  // 0..10
    bool kr2bEnabled = true;
    bool kr2bLimit = false;
    bool kr2bFirst = false;
    double outputDb = 0.0;
    bool active = true;
    bool autoGain = true;
    bool leftModelXt = false;
    int32_t xtRatioIndex = 1;  // "4", "6", "10", "Nuke", "2"
    double xtDrive = 0.0;      // 0..10
    double xtAttack = 5.0;     // 0..10
    double xtRelease = 5.0;    // 0..10
    bool xtDistortion = false;
    bool xtSaturation = false;
    bool xtWarmth = false;
    double mix = 1.0;          // 0..1
    bool externalKey = false;  // the detectors hear the key input instead of their stages' inputs

    bool operator==(const EngineParams&) const = default;
};

}  // namespace engine
