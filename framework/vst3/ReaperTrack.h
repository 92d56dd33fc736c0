#pragma once

#include "framework/HostContext.h"
#include "vst3/base.h"

#include <memory>

namespace vst3 {
class IReaperHostApplication;
}

namespace framework {

// The track that holds the instance, read through REAPER's host API. [UI thread]
class ReaperTrack final : public HostTrack {
public:
    // REAPER's interface on the host context, or nothing when the host is not REAPER.
    static std::unique_ptr<ReaperTrack> find(vst3::FUnknown* hostContext);
    ~ReaperTrack() override;
    ReaperTrack(const ReaperTrack&) = delete;
    ReaperTrack& operator=(const ReaperTrack&) = delete;

    std::optional<Name> name() const override;
    std::optional<uint32_t> colour() const override;

private:
    using GetSetTrackInfoString = bool (*)(void* track, const char* attribute, char* text, bool set);
    using GetTrackInfoValue = double (*)(void* track, const char* attribute);
    using ColourFromNative = void (*)(int colour, int* red, int* green, int* blue);

    // Takes the reference the query gave.
    explicit ReaperTrack(vst3::IReaperHostApplication* host);

    vst3::IReaperHostApplication* host_;
    GetSetTrackInfoString getSetTrackInfoString_;
    GetTrackInfoValue getTrackInfoValue_;
    ColourFromNative colourFromNative_;
};

}  // namespace framework
