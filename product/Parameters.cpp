#include "product/Parameters.h"

#include <cstdio>

namespace product {

namespace {

using Kind = framework::Parameter::Kind;
using Declaration = framework::Parameter::Declaration;

Declaration continuous(const char* name, double minimum, double maximum, double step, double defaultValue,
                       const char* label = "", bool signedDisplay = false) {
    Declaration d;
    d.kind = Kind::Continuous;
    d.name = name;
    d.minimum = minimum;
    d.maximum = maximum;
    d.step = step;
    d.defaultValue = defaultValue;
    d.label = label;
    d.signedDisplay = signedDisplay;
    return d;
}

Declaration enumeration(const char* name, std::vector<std::string> texts, double defaultValue) {
    Declaration d;
    d.kind = Kind::Enumeration;
    d.name = name;
    d.minimum = 0.0;
    d.maximum = static_cast<double>(texts.size() - 1);
    d.step = 1.0;
    d.defaultValue = defaultValue;
    d.displayTexts = std::move(texts);
    return d;
}

Declaration onOff(const char* name, double defaultValue) {
    Declaration d = enumeration(name, {"off", "on"}, defaultValue);
    d.kind = Kind::Switch;
    return d;
}

// "Attack" and "Release" step by 0.01 but show one decimal.
Declaration oneDecimalKnob(const char* name, double defaultValue) {
    Declaration d = continuous(name, 1.0, 7.0, 0.01, defaultValue);
    d.displayFunction = [](double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", value);
        return std::string(text);
    };
    return d;
}

// A row names the parameter it declares, so a row out of place fails to compile instead of
// declaring another parameter's index.
template <ParamIndex Index>
struct Row {
    Declaration declaration;
};

template <ParamIndex... Indices>
constexpr bool inIndexOrder() {
    constexpr ParamIndex indices[] = {Indices...};
    for (int i = 0; i < static_cast<int>(sizeof...(Indices)); ++i)
        if (indices[i] != i) return false;
    return sizeof...(Indices) == kNumParams;
}

template <ParamIndex... Indices>
std::array<Declaration, kNumParams> tableOf(Row<Indices>... rows) {
    static_assert(inIndexOrder<Indices...>(), "one row per parameter, in index order");
    return {std::move(rows.declaration)...};
}

std::array<Declaration, kNumParams> buildTable() {
    // One row a line, as a table reads.
    // clang-format off
    return tableOf(
        Row<kInput>{continuous("Input", -18.0, 18.0, 0.1, 0.0, "dB", true)},
        Row<kDrive>{continuous("Drive", -24.0, 36.0, 0.1, -24.0, "dB", true)},
        Row<kRatio>{enumeration("Ratio", {"4", "8", "12", "20", "All"}, 0.0)},
        Row<kAttack>{oneDecimalKnob("Attack", 5.0)},
        Row<kRelease>{oneDecimalKnob("Release", 4.0)},
        Row<kLeftBypass>{onOff("Left Bypass", 0.0)},
        Row<kPeakReduction>{continuous("Peak Reduction", 0.0, 10.0, 0.1, 0.0)},
        Row<kKr2bBypass>{onOff("KR-2B Bypass", 0.0)},
        Row<kOrder>{enumeration("Order", {"KR-40 > KR-2B", "KR-2B > KR-40"}, 0.0)},
        Row<kOutput>{continuous("Output", -24.0, 24.0, 0.1, 0.0, "dB", true)},
        Row<kBypass>{onOff("Bypass", 0.0)},
        Row<kAutoGain>{onOff("Auto Gain", 1.0)},
        Row<kLeftModel>{enumeration("Left Model", {"KR-40", "KR-XT"}, 0.0)},
        // Value 4 is the ratio 2: the texts are in this order, not sorted.
        Row<kXtRatio>{enumeration("KR-XT Ratio", {"4", "6", "10", "Nuke", "2"}, 1.0)},
        Row<kXtDrive>{continuous("KR-XT Drive", 0.0, 10.0, 0.1, 0.0)},
        Row<kXtAttack>{continuous("KR-XT Attack", 0.0, 10.0, 0.1, 5.0)},
        Row<kXtRelease>{continuous("KR-XT Release", 0.0, 10.0, 0.1, 5.0)},
        Row<kXtDistortion>{onOff("KR-XT Distortion", 0.0)},
        Row<kXtSaturation>{onOff("KR-XT Saturation", 0.0)},
        Row<kXtWarmth>{onOff("KR-XT Warmth", 0.0)},
        Row<kMix>{continuous("Mix", 0.0, 100.0, 1.0, 100.0, "%")},
        Row<kKr2bMode>{enumeration("KR-2B Mode", {"Comp", "Limit"}, 0.0)},
        // What the detectors hear: each stage's own input, or the key input.
        Row<kKey>{enumeration("Key", {"Internal", "External"}, 0.0)});
    // clang-format on
}

}  // namespace

const std::array<Declaration, kNumParams>& parameterTable() {
    static const std::array<Declaration, kNumParams> table = buildTable();
    return table;
}

}  // namespace product
