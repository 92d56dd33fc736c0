#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

// One automatable parameter. Values are held in plain units (dB, percent, index); normalised
// values exist only at the host boundary and map linearly onto [minimum, maximum].
// The value is read and written atomically, so the audio thread may read it while the
// user-interface thread or the host writes it. Everything else is fixed after declaration.
class Parameter {
public:
    enum class Kind { Continuous, Enumeration, Switch };

    struct Declaration {
        Kind kind = Kind::Continuous;
        std::string name;  // at most 31 characters
        double minimum = 0.0;
        double maximum = 1.0;
        double step = 0.01;
        double defaultValue = 0.0;
        std::string label;                      // unit label, shown separately from the value text
        bool signedDisplay = false;             // explicit "+" on positive values
        std::vector<std::string> displayTexts;  // enumerations and switches: text of value 0, 1, ...
        // Replaces the generic display rule when set (for example "%.1f" for a 0.01 step).
        std::function<std::string(double)> displayFunction;
    };

    explicit Parameter(Declaration declaration);

    const std::string& name() const { return decl_.name; }
    const std::string& label() const { return decl_.label; }
    Kind kind() const { return decl_.kind; }
    double minimum() const { return decl_.minimum; }
    double maximum() const { return decl_.maximum; }
    double step() const { return decl_.step; }
    double defaultValue() const { return decl_.defaultValue; }
    bool isContinuous() const { return decl_.kind == Kind::Continuous; }
    const std::vector<std::string>& displayTexts() const { return decl_.displayTexts; }
    // Number of decimal places of the step (0.1 gives 1, 0.01 gives 2, 1 gives 0; at most 6).
    int displayPrecision() const;
    // VST3 step count: 0 for continuous parameters, maximum - minimum for the others.
    int stepCount() const;

    // Enumerations and switches round to the nearest step (halves away from zero), then clamp;
    // continuous values are only clamped; NaN becomes the default. Every value that reaches a
    // parameter goes through this.
    double constrain(double value) const;
    double toNormalized(double value) const;
    double fromNormalized(double normalized) const;
    // The plain value a host's normalised value stands for. Where it is exactly the normalised
    // form of the value held (a host sending back the edit it was given), the value held, which
    // the trip through the normalised range would shift in its last bits. [any thread]
    double valueForNormalized(double normalized) const {
        const double held = value();
        return toNormalized(held) == normalized ? held : fromNormalized(normalized);
    }

    // [any thread]
    double value() const { return value_.load(std::memory_order_relaxed); }
    double normalizedValue() const { return toNormalized(value()); }
    // [any thread] stores constrain(value).
    void set(double value) { value_.store(constrain(value), std::memory_order_relaxed); }
    void setNormalized(double normalized) { set(fromNormalized(normalized)); }
    void setToDefault() { set(decl_.defaultValue); }

    // A host's modulation: an offset in plain units that the processing adds to the value without
    // changing it (the value is what the host automates, shows and saves). [audio thread, or the
    // host's main thread while it does not process]
    void setModulation(double offset) { modulation_.store(offset, std::memory_order_relaxed); }
    // [audio thread] What the processing uses: the value plus the modulation, constrained. With no
    // modulation it is the value itself, so the end of a modulation returns it exactly.
    double modulatedValue() const {
        const double offset = modulation_.load(std::memory_order_relaxed);
        return offset == 0.0 ? value() : constrain(value() + offset);
    }

    // The value's display text without the unit label.
    std::string displayText(double value) const;
    std::string displayText() const { return displayText(value()); }
    // Enumerations and switches: the value whose display text equals text (with case), if any.
    std::optional<double> valueForDisplayText(const std::string& text) const;
    // The value a user means by typed text, constrained, or nothing when the text means no value.
    // A continuous parameter reads a number followed at most by its unit (parseNumber). An
    // enumeration or switch takes the display text equal to the text, else the one equal to it
    // without surrounding spaces and ignoring case, else a whole number that is one of its indices.
    std::optional<double> fromText(std::string_view text) const;

private:
    std::optional<double> entryForText(std::string_view text) const;

    Declaration decl_;
    std::atomic<double> value_;
    std::atomic<double> modulation_{0.0};
};

}  // namespace framework
