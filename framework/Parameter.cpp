#include "framework/Parameter.h"

#include "framework/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace framework {

namespace {

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Parameter::Parameter(Declaration declaration) : decl_(std::move(declaration)), value_(0.0) { setToDefault(); }

int Parameter::displayPrecision() const {
    int places = 0;
    double scaled = decl_.step;
    while (places < 6 && std::fabs(scaled - std::round(scaled)) > 1e-9) {
        scaled *= 10.0;
        ++places;
    }
    return places;
}

int Parameter::stepCount() const { return isContinuous() ? 0 : static_cast<int>(decl_.maximum - decl_.minimum); }

double Parameter::constrain(double value) const {
    // NaN compares false with everything and would pass std::clamp unchanged.
    if (std::isnan(value)) value = decl_.defaultValue;
    if (!isContinuous()) value = std::round(value / decl_.step) * decl_.step;  // std::round: halves away from zero
    return std::clamp(value, decl_.minimum, decl_.maximum);
}

double Parameter::toNormalized(double value) const { return (value - decl_.minimum) / (decl_.maximum - decl_.minimum); }

double Parameter::fromNormalized(double normalized) const {
    return decl_.minimum + normalized * (decl_.maximum - decl_.minimum);
}

std::string Parameter::displayText(double value) const {
    if (decl_.displayFunction) return decl_.displayFunction(value);
    if (!isContinuous()) {
        for (size_t i = 0; i < decl_.displayTexts.size(); ++i)
            if (static_cast<double>(i) == value) return decl_.displayTexts[i];
        return {};
    }
    const int precision = displayPrecision();
    char text[64];
    if (value == 0.0) value = 0.0;  // negative zero shows as zero
    if (precision == 0)
        std::snprintf(text, sizeof text, "%d", static_cast<int>(std::round(value)));
    else if (decl_.signedDisplay && value != 0.0)
        std::snprintf(text, sizeof text, "%+.*f", precision, value);
    else
        std::snprintf(text, sizeof text, "%.*f", precision, value);
    return text;
}

std::optional<double> Parameter::fromText(std::string_view text) const {
    const std::optional<double> value = isContinuous() ? parseNumber(text, decl_.label) : entryForText(text);
    if (!value) return std::nullopt;
    return constrain(*value);
}

std::optional<double> Parameter::valueForDisplayText(const std::string& text) const {
    for (size_t i = 0; i < decl_.displayTexts.size(); ++i)
        if (decl_.displayTexts[i] == text) return static_cast<double>(i);
    return std::nullopt;
}

std::optional<double> Parameter::entryForText(std::string_view text) const {
    if (const std::optional<double> exact = valueForDisplayText(std::string(text))) return exact;
    const std::string trimmed = trimSpacesAndTabs(text);
    for (size_t i = 0; i < decl_.displayTexts.size(); ++i)
        if (equalsIgnoringAsciiCase(decl_.displayTexts[i], trimmed)) return static_cast<double>(i);
    // A whole number that names an entry: digits only, so "1.0" or "1e0" do not.
    if (trimmed.empty() || trimmed.size() > 9 || !std::all_of(trimmed.begin(), trimmed.end(), isAsciiDigit))
        return std::nullopt;
    const size_t index = std::stoul(trimmed);
    if (index >= decl_.displayTexts.size()) return std::nullopt;
    return static_cast<double>(index);
}

}  // namespace framework
