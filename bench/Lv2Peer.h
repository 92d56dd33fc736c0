#pragma once

#include <memory>
#include <string>

// Another maker's LV2 plug-in, loaded through lilv with its control ports at their defaults, to
// measure the plug-in's cost against on the same signal and block size.
class Lv2Peer {
public:
    // [UI thread] Null with the reason in `why` when lilv or the plug-in is not installed or the
    // plug-in cannot be started.
    static std::unique_ptr<Lv2Peer> load(const std::string& uri, double sampleRate, int maxBlock, std::string& why);
    ~Lv2Peer();

    // [audio thread] One block of two channels from `inputs` to `outputs`.
    void run(const float* const* inputs, float* const* outputs, int frames);

    struct State;

private:
    explicit Lv2Peer(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};
