#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

// An LV2 plug-in loaded through lilv with its control ports at their defaults, but for those set
// by symbol: another maker's, or our own bundle, so that every plug-in is measured through the
// same host loop on the same signal and block size.
class Lv2Peer {
public:
    using ControlValues = std::vector<std::pair<std::string, float>>;

    // [UI thread] Null with the reason in `why` when lilv or the plug-in is not installed or the
    // plug-in cannot be started. `bundle` (a folder) is loaded beside the installed plug-ins when
    // it is not empty.
    static std::unique_ptr<Lv2Peer> load(const std::string& uri, double sampleRate, int maxBlock, std::string& why,
                                         const std::string& bundle = {}, const ControlValues& controls = {});
    ~Lv2Peer();

    // [audio thread] One block of two channels from `inputs` to `outputs`.
    void run(const float* const* inputs, float* const* outputs, int frames);

    struct State;

private:
    explicit Lv2Peer(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};
