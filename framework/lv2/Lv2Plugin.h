#pragma once

#include "framework/PluginBase.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

struct LV2_Descriptor;

namespace framework::lv2 {

// An output control port the plug-in fills after every run(), for hosts and for its UI.
struct OutputPort {
    std::string name;
    std::string unit;  // "dB", "%" or empty
    float minimum = 0.0f;
    float maximum = 1.0f;
    float initial = 0.0f;  // what it holds before the first block
};

// Port indices. Stereo audio first, then one control input per parameter in index order, then
// the host's bypass (lv2:enabled), then the output ports in the order of PluginInfo::outputs,
// then two atom ports for the UI: "control" in, "notify" out. Parameters added after the layout
// was first published follow, in index order, and then the key input (left, right) where the
// plug-in has one: hosts may keep ports by index, so no port of an earlier version moves.
//
// The atom ports carry the settings that are not parameters (what the state holds besides the
// values): the UI runs an instance of its own, so its settings reach the DSP instance as an
// atom:Chunk with the UI instance's state, and the DSP instance answers an empty atom:Chunk (and
// announces every restored state) with its latest state. Both ports are optional.
struct PortLayout {
    static constexpr uint32_t kAudioIn = 0;   // left, right
    static constexpr uint32_t kAudioOut = 2;  // left, right
    static constexpr uint32_t kFirstParameter = 4;
    uint32_t parameterCount = 0;
    uint32_t outputCount = 0;
    uint32_t appendedParametersFrom = std::numeric_limits<uint32_t>::max();
    bool keyInput = false;

    uint32_t leadingParameters() const { return std::min(parameterCount, appendedParametersFrom); }
    uint32_t parameter(int index) const {
        const auto i = static_cast<uint32_t>(index);
        return i < leadingParameters() ? kFirstParameter + i : notify() + 1 + (i - leadingParameters());
    }
    uint32_t enabled() const { return kFirstParameter + leadingParameters(); }
    uint32_t output(size_t index) const { return enabled() + 1 + static_cast<uint32_t>(index); }
    uint32_t control() const { return output(outputCount); }
    uint32_t notify() const { return control() + 1; }
    uint32_t keyIn() const { return notify() + 1 + (parameterCount - leadingParameters()); }  // left, right
    uint32_t count() const { return keyIn() + (keyInput ? 2 : 0); }
};

// What the LV2 glue needs to know about a plug-in; the Turtle data is written from it too.
struct PluginInfo {
    std::string uri;
    std::string name;
    std::string maker;
    int vendorVersion = 0;    // major in bits 16-31, minor in 8-15, patch in 0-7
    std::string pluginClass;  // an lv2: class such as "CompressorPlugin"
    std::string binary;       // the DSP module's file name inside the bundle
    std::string uiBinary;     // the UI module's file name inside the bundle
    std::function<std::unique_ptr<PluginBase>()> create;
    std::vector<OutputPort> outputs;
    // [audio thread] After each block: updates values (one per output port, holding what was
    // set last) from the instance. Must not allocate, lock or wait.
    std::function<void(PluginBase&, float* values)> readOutputs;
    // [UI thread] The output values the UI last received, handed to the instance behind the
    // editor at every UI idle, so that it shows what the DSP instance measured.
    std::function<void(PluginBase&, const float* values)> showOutputs;
    // The first parameter added after the ports were first published (see PortLayout), and
    // whether the plug-in has a key input.
    uint32_t appendedParametersFrom = std::numeric_limits<uint32_t>::max();
    bool keyInput = false;

    std::string uiUri() const { return uri + "#ui"; }
    // What the output ports hold before the first block.
    std::vector<float> initialOutputs() const {
        std::vector<float> values;
        for (const OutputPort& output : outputs)
            values.push_back(output.initial);
        return values;
    }
    PortLayout portLayout(int parameterCount) const {
        return {static_cast<uint32_t>(parameterCount), static_cast<uint32_t>(outputs.size()), appendedParametersFrom,
                keyInput};
    }
    // The port group of the key input.
    std::string keyGroupUri() const { return uri + "#sidechain"; }
    // The state property holding the component state, an atom:Chunk.
    std::string stateKey() const { return uri + "#state"; }
};

// The largest state the atom ports carry; a larger one (a very long preset name) stays where it is.
inline constexpr uint32_t kMaxExchangedState = 16384;

// A stable port symbol from a parameter or port name: lower case letters and digits, other runs
// of characters become one underscore ("KR-2B Bypass" gives "kr_2b_bypass").
std::string portSymbol(const std::string& name);

// The sample rates an instance accepts; anything else (0, NaN, infinities, absurd values) is
// refused at instantiation.
bool acceptableSampleRate(double rate);

// The descriptor a module returns from lv2_descriptor(0). info must outlive the module.
const LV2_Descriptor* descriptorFor(const PluginInfo& info);

}  // namespace framework::lv2
