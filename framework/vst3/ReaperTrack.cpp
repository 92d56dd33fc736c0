/*
 * Reads the name, number and custom colour of the track that holds the instance, through functions
 * that REAPER's host interface hands out by name. find queries the host context for that
 * interface; only when it answers does it build a ReaperTrack, which keeps the reference the query
 * gave and releases it in its destructor. The track is looked up again on every call, so nothing
 * about it is cached between reads.
 */
#include "framework/vst3/ReaperTrack.h"

#include "vst3/extensions.h"

#include <limits>

namespace framework {

namespace {

// REAPER hands numbers over as doubles; out-of-range or NaN values must not reach an int cast.
int truncateToInt(double value) {
    // Written as a negated pair of comparisons so that NaN, which fails both, yields 0; bounds one
    // past the int limits still let 2147483647.5 through, because truncation brings it back to
    // 2147483647.
    if (!(value > static_cast<double>(std::numeric_limits<int>::min()) - 1.0 &&
          value < static_cast<double>(std::numeric_limits<int>::max()) + 1.0))
        return 0;
    return static_cast<int>(value);
}

}  // namespace

std::unique_ptr<ReaperTrack> ReaperTrack::find(vst3::FUnknown* hostContext) {
    void* reaper = nullptr;
    // A failed query and a null interface both mean the host is not REAPER, and the caller gets no
    // track.
    if (!hostContext ||
        hostContext->queryInterface(vst3::IReaperHostApplication::iid.bytes, &reaper) != vst3::kResultOk || !reaper)
        return nullptr;
    return std::unique_ptr<ReaperTrack>(new ReaperTrack(static_cast<vst3::IReaperHostApplication*>(reaper)));
}

// Any of the three functions may stay null; name and colour check the pointers they use before
// calling them.
ReaperTrack::ReaperTrack(vst3::IReaperHostApplication* host)
    : host_(host), getSetTrackInfoString_(
                       reinterpret_cast<GetSetTrackInfoString>(host->getReaperApi("GetSetMediaTrackInfo_String"))),
      getTrackInfoValue_(reinterpret_cast<GetTrackInfoValue>(host->getReaperApi("GetMediaTrackInfo_Value"))),
      colourFromNative_(reinterpret_cast<ColourFromNative>(host->getReaperApi("ColorFromNative"))) {}

ReaperTrack::~ReaperTrack() { host_->release(); }

std::optional<HostTrack::Name> ReaperTrack::name() const {
    if (!getSetTrackInfoString_ || !getTrackInfoValue_) return std::nullopt;
    void* track = host_->getReaperParent(1);
    if (!track) return std::nullopt;
    // The text function may fill the buffer without terminating it, so the last byte is forced to
    // '\0' before the text is copied out.
    char name[512] = {};
    if (!getSetTrackInfoString_(track, "P_NAME", name, false)) return std::nullopt;
    name[sizeof name - 1] = '\0';
    // The track number arrives as a double; NaN or a value outside int becomes 0 rather than an
    // undefined cast.
    return Name{truncateToInt(getTrackInfoValue_(track, "IP_TRACKNUMBER")), name};
}

std::optional<uint32_t> ReaperTrack::colour() const {
    if (!getTrackInfoValue_ || !colourFromNative_) return std::nullopt;
    void* track = host_->getReaperParent(1);
    if (!track) return std::nullopt;
    // When this bit is clear, the track has no colour of its own and the result is empty;
    // otherwise only the low 24 bits go to the converter.
    constexpr int kCustomColourFlag = 0x1000000;
    const int colour = truncateToInt(getTrackInfoValue_(track, "I_CUSTOMCOLOR"));
    if (!(colour & kCustomColourFlag)) return std::nullopt;
    int red = 0;
    int green = 0;
    int blue = 0;
    colourFromNative_(colour & 0xFFFFFF, &red, &green, &blue);
    // Packs the components as 0xRRGGBB, each masked to 8 bits; red 255, green 128 and blue 0 give
    // 0xFF8000.
    return static_cast<uint32_t>((red & 0xFF) << 16 | (green & 0xFF) << 8 | (blue & 0xFF));
}

}  // namespace framework
