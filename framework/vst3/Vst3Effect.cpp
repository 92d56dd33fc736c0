/*
 * Presents a PluginBase to VST3 hosts as a single object that is at once component, audio
 * processor and edit controller, so both halves share one plug-in instance and the connection
 * point handles no messages. Host calls that can throw run inside guarded, which turns exceptions
 * into result codes. Parameter ids are the plug-in's indices, plus kHostBypassId and, when there
 * are factory programs, kProgramChangeId; normalized values pass through each Parameter's own
 * conversions. The component state is the plug-in's serialized state and the controller state is
 * empty. An idle timer on the host's run loop, or a module timer on Windows, ticks the plug-in
 * while no editor holds it.
 */
#include "framework/vst3/Vst3Effect.h"

#include "framework/Text.h"
#include "framework/vst3/Guarded.h"
#include "framework/vst3/ReaperTrack.h"
#include "framework/vst3/RunLoop.h"

#ifdef _WIN32
#include "framework/graphics/win32/Win32Window.h"
#endif

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace framework {

namespace {

// Bytes asked for per read from a host stream; readWholeStream copies each piece into the chunk.
constexpr vst3::int32 kStreamPiece = 128;

// The channel count is the number of speaker bits set, so a stereo arrangement with two bits gives
// 2.
int channelCount(vst3::SpeakerArrangement arrangement) { return std::popcount(arrangement); }

// Any count other than 1 maps to stereo; setBusArrangements compares the host's arrangement
// against this, so a three-channel layout fails because its bits differ from stereo's.
vst3::SpeakerArrangement arrangementFor(int channels) {
    return channels == 1 ? vst3::SpeakerArr::kMono : vst3::SpeakerArr::kStereo;
}

// Reads everything from the stream's current position to its end. A read may return fewer bytes
// than asked before the end, so only 0 bytes or a failure ends it. More than the framework takes
// for a state is refused before it is stored: the result is then empty.
std::optional<ByteChunk> readWholeStream(vst3::IBStream& stream) {
    ByteChunk chunk;
    char piece[kStreamPiece];
    for (;;) {
        vst3::int32 read = 0;
        // A failed read and a read of zero bytes both end the loop, and what was gathered so far
        // is returned as the whole state.
        if (stream.read(piece, kStreamPiece, &read) != vst3::kResultOk || read <= 0) return chunk;
        // Bounds the copy to the piece even if the stream reports more bytes than it was asked
        // for.
        read = std::min(read, kStreamPiece);
        // Tested as size > max - read rather than size + read > max so that the sum cannot
        // overflow.
        if (chunk.size() > PluginBase::kMaxStateBytes - read) return std::nullopt;
        chunk.putBytes(piece, read);
    }
}

// The channel pointers of a bus that claims channels must all be there.
template <class Sample>
bool hasChannels(Sample* const* buffers, vst3::int32 channels) {
    // A bus claiming zero or fewer channels needs no pointers, which lets the placeholder bus with
    // null buffers pass.
    if (channels <= 0) return true;
    if (!buffers) return false;
    for (vst3::int32 c = 0; c < channels; ++c)
        if (!buffers[c]) return false;
    return true;
}

// Index 0 is off and index 1 is on, both for the text shown and for the text parsed back.
const char* const kHostBypassTexts[2] = {"off", "on"};

// The host bypass is on only above one half, in its value, its text and on the audio thread.
bool hostBypassOn(double normalized) { return normalized > 0.5; }

const char* const kProgramChangeTitle = "Factory Preset";
const char* const kProgramListName = "Factory Presets";

}  // namespace

// The effect becomes the plug-in's receiver of editor edits, and the program count is read once
// here, so later program queries use this number; the factory context gains a reference, released
// in the destructor.
Vst3Effect::Vst3Effect(std::unique_ptr<PluginBase> plugin, ViewFactory makeView, vst3::FUnknown* factoryContext)
    : plugin_(std::move(plugin)), makeView_(makeView), factoryContext_(factoryContext) {
    plugin_->SetHostEdits(this);
    programCount_ = plugin_->NFactoryPrograms();
    if (factoryContext_) factoryContext_->addRef();
}

// The timer stops before the handler and factory context are released, so no tick arrives during
// teardown.
Vst3Effect::~Vst3Effect() {
    stopHostIdleTimer();  // a host that never called terminate
    if (componentHandler_) componentHandler_->release();
    if (factoryContext_) factoryContext_->release();
}

// Each interface is the same object under a different base, so every successful query adds a
// reference to this one count.
vst3::tresult Vst3Effect::queryInterface(const vst3::TUID interfaceId, void** object) {
    if (!object) return vst3::kInvalidArgument;
    *object = nullptr;
    // FUnknown and IPluginBase resolve through IComponent, so queries for them return one pointer
    // and the object's identity holds.
    if (vst3::FUnknown::iid.matches(interfaceId) || vst3::IPluginBase::iid.matches(interfaceId) ||
        vst3::IComponent::iid.matches(interfaceId))
        *object = static_cast<vst3::IComponent*>(this);
    else if (vst3::IAudioProcessor::iid.matches(interfaceId))
        *object = static_cast<vst3::IAudioProcessor*>(this);
    else if (vst3::IEditController::iid.matches(interfaceId))
        *object = static_cast<vst3::IEditController*>(this);
    else if (vst3::IEditController2::iid.matches(interfaceId))
        *object = static_cast<vst3::IEditController2*>(this);
    else if (vst3::IUnitInfo::iid.matches(interfaceId))
        *object = static_cast<vst3::IUnitInfo*>(this);
    else if (vst3::IMidiMapping::iid.matches(interfaceId))
        *object = static_cast<vst3::IMidiMapping*>(this);
    else if (vst3::IConnectionPoint::iid.matches(interfaceId))
        *object = static_cast<vst3::IConnectionPoint*>(this);
    else if (vst3::IProcessContextRequirements::iid.matches(interfaceId))
        *object = static_cast<vst3::IProcessContextRequirements*>(this);
    else if (vst3::ChannelContext::IInfoListener::iid.matches(interfaceId))
        *object = static_cast<vst3::ChannelContext::IInfoListener*>(this);
    else if (vst3::IGainReductionInfo::iid.matches(interfaceId) && plugin_->ReportedGainReductionDb())
        *object = static_cast<vst3::IGainReductionInfo*>(this);
    if (!*object) return vst3::kNoInterface;
    // The caller owns the added reference and must release it.
    addRef();
    return vst3::kResultOk;
}

// Relaxed ordering is enough for taking a reference; release uses acquire-release so that the
// thread that deletes sees every earlier write to the object.
vst3::uint32 Vst3Effect::addRef() { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }

vst3::uint32 Vst3Effect::release() {
    const vst3::uint32 left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

// A REAPER track is attached only when the host answers the query, and the idle timer starts on
// the context the host gives here.
vst3::tresult Vst3Effect::initialize(vst3::FUnknown* context) {
    return guarded([&] {
        if (std::unique_ptr<ReaperTrack> reaper = ReaperTrack::find(context)) plugin_->SetHostTrack(std::move(reaper));
        startHostIdleTimer(context);
        return vst3::kResultOk;
    });
}

// Drops the timer and the component handler's reference; the destructor stops the timer again for
// hosts that skip this call.
vst3::tresult Vst3Effect::terminate() {
    stopHostIdleTimer();
    setComponentHandler(nullptr);
    return vst3::kResultOk;
}

namespace {

// A run loop found here carries a reference, released in stopHostIdleTimer.
vst3::Linux::IRunLoop* runLoopOf(vst3::FUnknown* context) {
    void* runLoop = nullptr;
    if (!context || context->queryInterface(vst3::Linux::IRunLoop::iid.bytes, &runLoop) != vst3::kResultOk)
        return nullptr;
    return static_cast<vst3::Linux::IRunLoop*>(runLoop);
}

}  // namespace

// A second initialize finds the run loop already held and registers no second timer.
void Vst3Effect::startHostIdleTimer(vst3::FUnknown* context) {
    if (hostRunLoop_) return;
    PluginBase* plugin = plugin_.get();
    // An open view holds the UI from attached() to removed() and ticks from its own loop
    // meanwhile; this timer stands aside then, so the two never tick side by side.
    auto tick = [plugin] {
        // Ticks only while no editor holds the UI, since an open view ticks from its own loop.
        if (!plugin->GetUI()) plugin->RunIdleTick();
    };
    // Hosts offer the run loop on the context given to initialize, or on the factory's.
    hostRunLoop_ = runLoopOf(context);
    if (!hostRunLoop_) hostRunLoop_ = runLoopOf(factoryContext_);
    if (!hostRunLoop_) {
#ifdef _WIN32
        // On Windows without a host run loop, a module timer ticks instead; a zero result from
        // StartTimer drops it, leaving the plug-in without idle ticks.
        if (moduleIdleTimer_) return;
        moduleIdleTimer_ = std::make_unique<Win32TimerLoop>();
        if (moduleIdleTimer_->StartTimer(kIdleTickMs, tick) == 0) moduleIdleTimer_.reset();
#endif
        return;
    }
    // The handler starts with one reference, held here until stopHostIdleTimer releases it.
    hostIdleTimer_ = new RunLoopHandler(tick);
    if (hostRunLoop_->registerTimer(hostIdleTimer_, kIdleTickMs) != vst3::kResultOk) {
        // When registration fails, our reference is dropped first, then stopHostIdleTimer releases
        // the run loop so that a later initialize may try again.
        hostIdleTimer_->release();
        hostIdleTimer_ = nullptr;
        stopHostIdleTimer();
    }
}

void Vst3Effect::stopHostIdleTimer() {
#ifdef _WIN32
    moduleIdleTimer_.reset();
#endif
    if (hostIdleTimer_) {
        // The host may keep its reference and call once more; the handler then does nothing.
        hostIdleTimer_->disconnect();
        // Disconnect comes before unregistering so that a call the host still makes in between
        // runs nothing.
        hostRunLoop_->unregisterTimer(hostIdleTimer_);
        hostIdleTimer_->release();
        hostIdleTimer_ = nullptr;
    }
    // The run loop reference is released even when no timer was registered.
    if (hostRunLoop_) {
        hostRunLoop_->release();
        hostRunLoop_ = nullptr;
    }
}

vst3::tresult Vst3Effect::getControllerClassId(vst3::TUID /*classId*/) {
    return vst3::kNotImplemented;  // the component is its own controller
}

vst3::tresult Vst3Effect::setIoMode(vst3::IoMode /*mode*/) { return vst3::kNotImplemented; }

vst3::int32 Vst3Effect::audioBusCount(vst3::BusDirection direction) const {
    // One output bus, and a second input bus for the key only when the plug-in's config asks for a
    // key input.
    if (direction == vst3::kOutput) return 1;
    if (direction == vst3::kInput) return plugin_->GetConfig().keyInput ? 2 : 1;
    return 0;
}

bool Vst3Effect::isAudioBus(vst3::MediaType type, vst3::BusDirection direction, vst3::int32 index) const {
    // Rejects other media types and indices outside the bus count, so the fill and arrangement
    // code below sees only valid buses.
    return type == vst3::kAudio && index >= 0 && index < audioBusCount(direction);
}

vst3::int32 Vst3Effect::getBusCount(vst3::MediaType type, vst3::BusDirection direction) {
    return type == vst3::kAudio ? audioBusCount(direction) : 0;
}

vst3::tresult Vst3Effect::getBusInfo(vst3::MediaType type, vst3::BusDirection direction, vst3::int32 index,
                                     vst3::BusInfo& bus) {
    if (!isAudioBus(type, direction, index)) return vst3::kInvalidArgument;
    return guarded([&] { return fillBusInfo(direction, index, bus); });
}

vst3::tresult Vst3Effect::fillBusInfo(vst3::BusDirection direction, vst3::int32 index, vst3::BusInfo& bus) const {
    bus = {};
    bus.mediaType = vst3::kAudio;
    bus.direction = direction;
    // Index 1 can only be the key input, since outputs number one; it is an auxiliary bus, not
    // active by default, so it counts only after the host activates it.
    if (index == 1) {
        bus.channelCount = keyChannels_;
        copyToUtf16Field("Sidechain", bus.name, 128);
        bus.busType = vst3::kAux;
        bus.flags = 0;
        return vst3::kResultOk;
    }
    // The main buses report the channel counts last accepted by setBusArrangements and are active
    // by default.
    bus.channelCount = direction == vst3::kInput ? inputChannels_ : outputChannels_;
    copyToUtf16Field(direction == vst3::kInput ? "Input" : "Output", bus.name, 128);
    bus.busType = vst3::kMain;
    bus.flags = vst3::BusInfo::kDefaultActive;
    return vst3::kResultOk;
}

vst3::tresult Vst3Effect::getRoutingInfo(vst3::RoutingInfo& /*input*/, vst3::RoutingInfo& /*output*/) {
    return vst3::kNotImplemented;
}

vst3::tresult Vst3Effect::activateBus(vst3::MediaType type, vst3::BusDirection direction, vst3::int32 index,
                                      vst3::TBool state) {
    if (!isAudioBus(type, direction, index)) return vst3::kInvalidArgument;
    // Only the key bus's state is kept; it is atomic because process reads it on the audio thread.
    if (direction == vst3::kInput && index == 1) keyActive_.store(state != 0, std::memory_order_relaxed);
    return vst3::kResultOk;
}

// Activation changes nothing; processing setup happens in setupProcessing and setProcessing.
vst3::tresult Vst3Effect::setActive(vst3::TBool /*state*/) { return vst3::kResultOk; }

vst3::tresult Vst3Effect::setComponentStream(vst3::IBStream* state) {
    if (!state) return vst3::kInvalidArgument;
    return guarded([&] {
        const std::optional<ByteChunk> chunk = readWholeStream(*state);
        // A state larger than the plug-in takes is refused whole rather than read in part.
        if (!chunk) return vst3::kResultFalse;
        int taken = 0;
        if (!plugin_->ReadComponentState(*chunk, &taken)) return vst3::kResultFalse;
        // The stream is left just after what the state took, as hosts that store more expect.
        if (taken < chunk->size()) state->seek(taken - chunk->size(), vst3::kIBSeekCur, nullptr);
        return vst3::kResultOk;
    });
}

vst3::tresult Vst3Effect::getComponentStream(vst3::IBStream* state) {
    if (!state) return vst3::kInvalidArgument;
    return guarded([&] {
        ByteChunk chunk;
        if (!plugin_->WriteComponentState(chunk)) return vst3::kResultFalse;
        vst3::int32 written = 0;
        const vst3::tresult result = state->write(const_cast<uint8_t*>(chunk.data()), chunk.size(), &written);
        // A write that stores fewer bytes than the chunk holds counts as failure.
        return result == vst3::kResultOk && written == chunk.size() ? vst3::kResultOk : vst3::kResultFalse;
    });
}

vst3::tresult Vst3Effect::setBusArrangements(vst3::SpeakerArrangement* inputs, vst3::int32 numInputs,
                                             vst3::SpeakerArrangement* outputs, vst3::int32 numOutputs) {
    // The key bus may be left out, as hosts that do not route it do.
    if (numInputs < 1 || numInputs > audioBusCount(vst3::kInput) || numOutputs != 1 || !inputs || !outputs)
        return vst3::kResultFalse;
    // Only the first arrangement of each direction is read for the main buses; their channel
    // counts are then checked against the exact mono or stereo layout.
    const int in = channelCount(inputs[0]);
    const int out = channelCount(outputs[0]);
    // Only the plain mono and stereo layouts: a surround pair with two channels is not stereo.
    if (inputs[0] != arrangementFor(in) || outputs[0] != arrangementFor(out) || !plugin_->AcceptsChannels(in, out))
        return vst3::kResultFalse;
    // Without a key arrangement the previous key channel count stays.
    const int key = numInputs > 1 ? channelCount(inputs[1]) : keyChannels_;
    // The key must be plain mono or stereo; a refused call changes none of the stored counts.
    if (numInputs > 1 && (key < 1 || key > 2 || inputs[1] != arrangementFor(key))) return vst3::kResultFalse;
    inputChannels_ = in;
    outputChannels_ = out;
    keyChannels_ = key;
    return vst3::kResultTrue;
}

vst3::tresult Vst3Effect::getBusArrangement(vst3::BusDirection direction, vst3::int32 index,
                                            vst3::SpeakerArrangement& arrangement) {
    // Reports the stored counts as mono or stereo, so it always matches what setBusArrangements
    // last accepted.
    if (!isAudioBus(vst3::kAudio, direction, index)) return vst3::kInvalidArgument;
    if (direction == vst3::kInput && index == 1)
        arrangement = arrangementFor(keyChannels_);
    else
        arrangement = arrangementFor(direction == vst3::kInput ? inputChannels_ : outputChannels_);
    return vst3::kResultOk;
}

vst3::tresult Vst3Effect::canProcessSampleSize(vst3::int32 symbolicSampleSize) {
    // Both 32-bit and 64-bit samples are processed; process picks the buffers per block from the
    // sample size the host sets.
    return symbolicSampleSize == vst3::kSample32 || symbolicSampleSize == vst3::kSample64 ? vst3::kResultTrue
                                                                                          : vst3::kResultFalse;
}

// Latency comes straight from the plug-in's config.
vst3::uint32 Vst3Effect::getLatencySamples() { return static_cast<vst3::uint32>(plugin_->GetConfig().latency); }

vst3::tresult Vst3Effect::setupProcessing(vst3::ProcessSetup& setup) {
    // A NaN or infinite rate would reach integer window lengths downstream; an absurd block size
    // would be allocated.
    if (!std::isfinite(setup.sampleRate) || setup.sampleRate < PluginBase::kMinSampleRate ||
        setup.sampleRate > PluginBase::kMaxSampleRate || setup.maxSamplesPerBlock < 0 ||
        setup.maxSamplesPerBlock > PluginBase::kMaxBlockSize ||
        canProcessSampleSize(setup.symbolicSampleSize) != vst3::kResultTrue)
        return vst3::kResultFalse;
    return guarded([&] {
        // Runs only after the rate, block size and sample size passed the checks above.
        plugin_->SetupProcessing(setup.sampleRate, setup.maxSamplesPerBlock);
        return vst3::kResultOk;
    });
}

vst3::tresult Vst3Effect::setProcessing(vst3::TBool state) {
    // Forwarded as is, always reporting success.
    plugin_->SetProcessing(state != 0);
    return vst3::kResultOk;
}

// Each queue's sample offset is ignored: only the value of its last point is used, clamped to
// 0..1.
void Vst3Effect::applyParameterChanges(vst3::IParameterChanges& changes) {
    const vst3::int32 count = changes.getParameterCount();
    for (vst3::int32 i = 0; i < count; ++i) {
        vst3::IParamValueQueue* queue = changes.getParameterData(i);
        if (!queue) continue;
        // Automation is applied once per block: the last point of each queue wins.
        const vst3::int32 points = queue->getPointCount();
        vst3::int32 offset = 0;
        vst3::ParamValue value = 0.0;
        if (points < 1 || queue->getPoint(points - 1, offset, value) != vst3::kResultOk) continue;
        const vst3::ParamID id = queue->getParameterId();
        const double normalized = std::clamp(value, 0.0, 1.0);
        // The program change counts only when there are factory programs; ids the plug-in does not
        // know are skipped without error.
        if (id == kHostBypassId)
            plugin_->SetHostBypass(hostBypassOn(normalized));
        else if (id == kProgramChangeId && hasPrograms())
            plugin_->RequestFactoryProgram(programFromNormalized(normalized));
        else if (plugin_->IsParamIndex(id))
            plugin_->SetParamFromProcessor(static_cast<int>(id),
                                           plugin_->GetParam(static_cast<int>(id)).valueForNormalized(normalized));
    }
}

vst3::tresult Vst3Effect::process(vst3::ProcessData& data) {
    // Parameter changes are applied before the sample count is checked, so a block of zero samples
    // still delivers automation.
    if (data.inputParameterChanges) applyParameterChanges(*data.inputParameterChanges);
    if (data.numSamples <= 0) return vst3::kResultOk;  // a parameter flush
    // A missing bus counts as a bus with no channels: what is connected gets silence, and the
    // plug-in still takes its settings for the block.
    static constexpr vst3::AudioBusBuffers kNoBus{};
    // A missing input or output array leaves the placeholder bus, with zero channels and null
    // buffers, which hasChannels accepts.
    const vst3::AudioBusBuffers& in = data.numInputs > 0 && data.inputs ? data.inputs[0] : kNoBus;
    const vst3::AudioBusBuffers& out = data.numOutputs > 0 && data.outputs ? data.outputs[0] : kNoBus;
    // The key bus counts only while the host has it active; an inactive one, or one without all
    // its buffers, brings no channels.
    const bool keyed = keyActive_.load(std::memory_order_relaxed) && data.numInputs > 1 && data.inputs;
    const vst3::AudioBusBuffers& key = keyed ? data.inputs[1] : kNoBus;
    // A negative channel count from the host is treated as zero.
    const int inputChannels = std::max(in.numChannels, 0);
    const int outputChannels = std::max(out.numChannels, 0);
    const int keyChannels = std::max(key.numChannels, 0);
    if (data.symbolicSampleSize == vst3::kSample64) {
        // A main bus with a missing channel pointer fails the whole call with kInvalidArgument
        // before any audio is processed.
        if (!hasChannels(in.channelBuffers64, inputChannels) || !hasChannels(out.channelBuffers64, outputChannels))
            return vst3::kInvalidArgument;
        // A key bus with a missing pointer is passed with zero channels rather than failing the
        // block.
        plugin_->ProcessHostBlock(in.channelBuffers64, inputChannels, out.channelBuffers64, outputChannels,
                                  data.numSamples, key.channelBuffers64,
                                  hasChannels(key.channelBuffers64, keyChannels) ? keyChannels : 0);
    } else {
        if (!hasChannels(in.channelBuffers32, inputChannels) || !hasChannels(out.channelBuffers32, outputChannels))
            return vst3::kInvalidArgument;
        plugin_->ProcessHostBlock(in.channelBuffers32, inputChannels, out.channelBuffers32, outputChannels,
                                  data.numSamples, key.channelBuffers32,
                                  hasChannels(key.channelBuffers32, keyChannels) ? keyChannels : 0);
    }
    return vst3::kResultOk;
}

// The plug-in's tail length is reported as is, in samples.
vst3::uint32 Vst3Effect::getTailSamples() { return static_cast<vst3::uint32>(plugin_->TailSamples()); }

// The controller's own state is empty: everything lives in the component state.
vst3::tresult Vst3Effect::setComponentState(vst3::IBStream* /*state*/) { return vst3::kResultOk; }

// The controller stream is ignored on load and nothing is written on save, since the component
// state holds everything.
vst3::tresult Vst3Effect::setControllerStream(vst3::IBStream* /*state*/) { return vst3::kResultOk; }

vst3::tresult Vst3Effect::getControllerStream(vst3::IBStream* /*state*/) { return vst3::kResultOk; }

// The parameter list is the bypass, the plug-in's parameters and, with programs, the program
// change: 10 parameters and programs give 12 entries.
vst3::int32 Vst3Effect::getParameterCount() { return plugin_->NParams() + 1 + (hasPrograms() ? 1 : 0); }

vst3::tresult Vst3Effect::getParameterInfo(vst3::int32 paramIndex, vst3::ParameterInfo& info) {
    // The range check keeps fillParameterInfo from being asked for an index beyond the list.
    if (paramIndex < 0 || paramIndex >= getParameterCount()) return vst3::kInvalidArgument;
    return guarded([&] { return fillParameterInfo(paramIndex, info); });
}

vst3::tresult Vst3Effect::fillParameterInfo(vst3::int32 paramIndex, vst3::ParameterInfo& info) const {
    info = {};
    info.unitId = vst3::kRootUnitId;
    if (paramIndex == 0) {
        // The host bypass comes first, ahead of the plug-in's own parameters.
        info.id = kHostBypassId;
        copyToUtf16Field(kHostBypassTitle, info.title, 128);
        copyToUtf16Field(kHostBypassTitle, info.shortTitle, 128);
        info.stepCount = 1;
        info.flags = vst3::ParameterInfo::kCanAutomate | vst3::ParameterInfo::kIsList | vst3::ParameterInfo::kIsBypass;
        return vst3::kResultOk;
    }
    // Reached only with programs, because getParameterCount leaves this index out otherwise.
    if (paramIndex == plugin_->NParams() + 1) {
        // The program change comes last; hosts switch programs through it, and it is no setting
        // to automate.
        info.id = kProgramChangeId;
        copyToUtf16Field(kProgramChangeTitle, info.title, 128);
        copyToUtf16Field(kProgramChangeTitle, info.shortTitle, 128);
        // Programs map to evenly spaced steps: 5 programs give 4 steps, at 0, 0.25, 0.5, 0.75 and
        // 1.
        info.stepCount = programCount_ - 1;
        info.flags = vst3::ParameterInfo::kIsList | vst3::ParameterInfo::kIsProgramChange;
        return vst3::kResultOk;
    }
    // List index 1 is parameter 0; the id is the plug-in's own index, which the other calls rely
    // on.
    const int index = paramIndex - 1;
    const Parameter& param = plugin_->GetParam(index);
    info.id = static_cast<vst3::ParamID>(index);
    copyToUtf16Field(param.name(), info.title, 128);
    copyToUtf16Field(param.name(), info.shortTitle, 128);
    copyToUtf16Field(param.label(), info.units, 128);
    info.stepCount = param.stepCount();
    // The default is constrained before normalizing, so a default outside the range reports as its
    // nearest valid value.
    info.defaultNormalizedValue = param.toNormalized(param.constrain(param.defaultValue()));
    info.flags = vst3::ParameterInfo::kCanAutomate;
    if (param.kind() == Parameter::Kind::Enumeration) info.flags |= vst3::ParameterInfo::kIsList;
    return vst3::kResultOk;
}

vst3::tresult Vst3Effect::getParamStringByValue(vst3::ParamID id, vst3::ParamValue valueNormalized,
                                                vst3::String128 string) {
    // Unknown ids and a program change without programs are refused before any text is made.
    if (!string || !(plugin_->IsParamIndex(id) || id == kHostBypassId || (id == kProgramChangeId && hasPrograms())))
        return vst3::kInvalidArgument;
    return guarded([&] {
        std::string text;
        if (id == kHostBypassId) {
            text = kHostBypassTexts[hostBypassOn(valueNormalized) ? 1 : 0];
        } else if (id == kProgramChangeId) {
            text = plugin_->FactoryProgramName(programFromNormalized(valueNormalized));
        } else {
            const Parameter& param = plugin_->GetParam(static_cast<int>(id));
            // The normalized value is mapped to plain and constrained before it is formatted.
            text = param.displayText(param.constrain(param.fromNormalized(valueNormalized)));
        }
        copyToUtf16Field(text, string, 128);
        return vst3::kResultOk;
    });
}

vst3::tresult Vst3Effect::getParamValueByString(vst3::ParamID id, vst3::TChar* string,
                                                vst3::ParamValue& valueNormalized) {
    if (!string) return vst3::kInvalidArgument;
    return guarded([&] {
        const std::optional<double> normalized = textToNormalized(id, fromUtf16Field(string, 128));
        // Text the parameter refuses gives kResultFalse and leaves the output value untouched.
        if (!normalized) return vst3::kResultFalse;
        valueNormalized = *normalized;
        return vst3::kResultOk;
    });
}

// The parameter's own reading of typed text (Parameter::fromText), nothing for text it refuses; the
// host bypass matches "off" and "on" only, the program change its programs' names only.
std::optional<double> Vst3Effect::textToNormalized(vst3::ParamID id, const std::string& text) const {
    if (id == kHostBypassId) {
        for (int i = 0; i < 2; ++i)
            if (text == kHostBypassTexts[i]) return i;
        return std::nullopt;
    }
    if (id == kProgramChangeId) {
        for (int program = 0; program < programCount_; ++program)
            if (text == plugin_->FactoryProgramName(program)) return programToNormalized(program);
        return std::nullopt;
    }
    if (!plugin_->IsParamIndex(id)) return std::nullopt;
    const Parameter& param = plugin_->GetParam(static_cast<int>(id));
    // Plain values come from Parameter::fromText, then are normalized by the same parameter.
    const std::optional<double> value = param.fromText(text);
    if (!value) return std::nullopt;
    return param.toNormalized(*value);
}

int Vst3Effect::programFromNormalized(double normalized) const {
    // Rounds to the nearest program: with 5 programs, 0.6 gives 2.4 and program 2, while 0.625
    // gives 2.5 and lround makes it 3; with no programs the factor is 0, giving program 0.
    return static_cast<int>(std::lround(std::clamp(normalized, 0.0, 1.0) * std::max(programCount_ - 1, 0)));
}

double Vst3Effect::programToNormalized(int program) const {
    // The inverse of programFromNormalized: program 2 of 5 gives 0.5; with one program or none the
    // result is 0.
    return programCount_ > 1 ? static_cast<double>(program) / (programCount_ - 1) : 0.0;
}

vst3::ParamValue Vst3Effect::normalizedParamToPlain(vst3::ParamID id, vst3::ParamValue valueNormalized) {
    // The bypass reads as plain 0 or 1, split at one half.
    if (id == kHostBypassId) return hostBypassOn(valueNormalized) ? 1.0 : 0.0;
    if (id == kProgramChangeId && hasPrograms()) return programFromNormalized(valueNormalized);
    // Ids that are not parameters pass through unchanged.
    return plugin_->IsParamIndex(id) ? plugin_->GetParam(static_cast<int>(id)).fromNormalized(valueNormalized)
                                     : valueNormalized;
}

vst3::ParamValue Vst3Effect::plainParamToNormalized(vst3::ParamID id, vst3::ParamValue plainValue) {
    if (id == kHostBypassId) return std::clamp(plainValue, 0.0, 1.0);
    if (id == kProgramChangeId && hasPrograms())
        return programToNormalized(static_cast<int>(std::lround(std::clamp(plainValue, 0.0, programCount_ - 1.0))));
    return plugin_->IsParamIndex(id) ? plugin_->GetParam(static_cast<int>(id)).toNormalized(plainValue) : plainValue;
}

vst3::ParamValue Vst3Effect::getParamNormalized(vst3::ParamID id) {
    // The bypass and program change read the plug-in's current state rather than a stored
    // normalized value; unknown ids read 0.
    if (id == kHostBypassId) return plugin_->GetHostBypass() ? 1.0 : 0.0;
    if (id == kProgramChangeId) return programToNormalized(plugin_->SelectedFactoryProgram());
    return plugin_->IsParamIndex(id) ? plugin_->GetParam(static_cast<int>(id)).normalizedValue() : 0.0;
}

vst3::tresult Vst3Effect::setParamNormalized(vst3::ParamID id, vst3::ParamValue value) {
    // Values are clamped to 0..1 before any conversion, so out-of-range input from the host
    // becomes the nearest end of the range.
    const double normalized = std::clamp(value, 0.0, 1.0);
    if (id == kHostBypassId) {
        plugin_->SetHostBypass(hostBypassOn(normalized));
        return vst3::kResultOk;
    }
    if (id == kProgramChangeId && hasPrograms())
        return guarded([&] {
            // A program the plug-in refuses to select gives kResultFalse.
            return plugin_->SelectFactoryProgram(programFromNormalized(normalized)) ? vst3::kResultOk
                                                                                    : vst3::kResultFalse;
        });
    // Ids that are neither parameters nor the special ids are refused.
    if (!plugin_->IsParamIndex(id)) return vst3::kInvalidArgument;
    return guarded([&] {
        const int index = static_cast<int>(id);
        plugin_->SetParamFromHost(index, plugin_->GetParam(index).valueForNormalized(normalized));
        return vst3::kResultOk;
    });
}

vst3::tresult Vst3Effect::setComponentHandler(vst3::IComponentHandler* handler) {
    // Setting the same handler again keeps the single reference already held.
    if (handler == componentHandler_) return vst3::kResultOk;
    // The new handler gains its reference before the old one is released, and null clears the
    // handler.
    if (handler) handler->addRef();
    if (componentHandler_) componentHandler_->release();
    componentHandler_ = handler;
    return vst3::kResultOk;
}

void Vst3Effect::beginEdit(int index) {
    // Editor gestures reach the host only while a component handler is set; otherwise they are
    // dropped.
    if (componentHandler_) componentHandler_->beginEdit(static_cast<vst3::ParamID>(index));
}

void Vst3Effect::performEdit(int index, double value) {
    if (componentHandler_)
        componentHandler_->performEdit(static_cast<vst3::ParamID>(index), plugin_->GetParam(index).toNormalized(value));
}

void Vst3Effect::endEdit(int index) {
    if (componentHandler_) componentHandler_->endEdit(static_cast<vst3::ParamID>(index));
}

void Vst3Effect::valuesReloaded() {
    // Asks the host to read every parameter value again, used after values change together, as
    // when a state loads.
    if (componentHandler_) componentHandler_->restartComponent(vst3::kParamValuesChanged);
}

vst3::IPlugView* Vst3Effect::createView(vst3::FIDString name) {
    // Only the view named "editor" is made; a missing factory or one that throws gives no view.
    if (!name || std::strcmp(name, "editor") != 0) return nullptr;
    if (!makeView_) return nullptr;
    return guarded([&] { return makeView_(*plugin_); }, nullptr);
}

// Knob modes, help and an about box are not supported, each reported as kResultFalse.
vst3::tresult Vst3Effect::setKnobMode(vst3::KnobMode /*mode*/) { return vst3::kResultFalse; }

vst3::tresult Vst3Effect::openHelp(vst3::TBool /*onlyCheck*/) { return vst3::kResultFalse; }

vst3::tresult Vst3Effect::openAboutBox(vst3::TBool /*onlyCheck*/) { return vst3::kResultFalse; }

// One root unit, which carries the program list only when there are factory programs.
vst3::int32 Vst3Effect::getUnitCount() { return 1; }

vst3::tresult Vst3Effect::getUnitInfo(vst3::int32 unitIndex, vst3::UnitInfo& info) {
    if (unitIndex != 0) return vst3::kInvalidArgument;
    return guarded([&] {
        info = {};
        info.id = vst3::kRootUnitId;
        info.parentUnitId = vst3::kNoParentUnitId;
        copyToUtf16Field("Root", info.name, 128);
        info.programListId = hasPrograms() ? kProgramListId : vst3::kNoProgramListId;
        return vst3::kResultOk;
    });
}

vst3::int32 Vst3Effect::getProgramListCount() { return hasPrograms() ? 1 : 0; }

vst3::tresult Vst3Effect::getProgramListInfo(vst3::int32 listIndex, vst3::ProgramListInfo& info) {
    // The only program list exists only when there are factory programs.
    if (listIndex != 0 || !hasPrograms()) return vst3::kInvalidArgument;
    return guarded([&] {
        info = {};
        info.id = kProgramListId;
        copyToUtf16Field(kProgramListName, info.name, 128);
        info.programCount = programCount_;
        return vst3::kResultOk;
    });
}

vst3::tresult Vst3Effect::getProgramName(vst3::ProgramListID listId, vst3::int32 programIndex, vst3::String128 name) {
    // Names exist only for the one list and indices below the program count read at construction.
    if (!name || listId != kProgramListId || programIndex < 0 || programIndex >= programCount_)
        return vst3::kInvalidArgument;
    return guarded([&] {
        copyToUtf16Field(plugin_->FactoryProgramName(programIndex), name, 128);
        return vst3::kResultOk;
    });
}

// No program attributes are offered, for any list or program.
vst3::tresult Vst3Effect::getProgramInfo(vst3::ProgramListID, vst3::int32, vst3::FIDString, vst3::String128) {
    return vst3::kInvalidArgument;
}

vst3::tresult Vst3Effect::hasProgramPitchNames(vst3::ProgramListID, vst3::int32) { return vst3::kResultFalse; }

vst3::tresult Vst3Effect::getProgramPitchName(vst3::ProgramListID, vst3::int32, vst3::int16, vst3::String128) {
    return vst3::kResultFalse;
}

// The root is the only unit, so selecting any other is refused.
vst3::UnitID Vst3Effect::getSelectedUnit() { return vst3::kRootUnitId; }

vst3::tresult Vst3Effect::selectUnit(vst3::UnitID unitId) {
    return unitId == vst3::kRootUnitId ? vst3::kResultOk : vst3::kInvalidArgument;
}

// No bus is tied to a unit, and per-program unit data is refused.
vst3::tresult Vst3Effect::getUnitByBus(vst3::MediaType, vst3::BusDirection, vst3::int32, vst3::int32, vst3::UnitID&) {
    return vst3::kResultFalse;
}

vst3::tresult Vst3Effect::setUnitProgramData(vst3::int32, vst3::int32, vst3::IBStream*) { return vst3::kResultFalse; }

vst3::tresult Vst3Effect::getMidiControllerAssignment(vst3::int32, vst3::int16, vst3::CtrlNumber, vst3::ParamID&) {
    return vst3::kResultFalse;  // no MIDI input
}

// Any non-null peer is accepted; since component and controller are one object, nothing is kept.
vst3::tresult Vst3Effect::connect(vst3::IConnectionPoint* other) {
    return other ? vst3::kResultOk : vst3::kInvalidArgument;
}

vst3::tresult Vst3Effect::disconnect(vst3::IConnectionPoint* other) {
    return other ? vst3::kResultOk : vst3::kInvalidArgument;
}

vst3::tresult Vst3Effect::notify(vst3::IMessage* message) {
    // No message is understood, so each one is answered kResultFalse.
    return message ? vst3::kResultFalse : vst3::kInvalidArgument;
}

vst3::uint32 Vst3Effect::getProcessContextRequirements() {
    return 0;  // the plug-in needs no transport information
}

vst3::tresult Vst3Effect::setChannelContextInfos(vst3::IAttributeList* list) {
    if (!list) return vst3::kInvalidArgument;
    return guarded([&] {
        namespace keys = vst3::ChannelContext;
        // A host may send only what changed, so a key that is missing keeps its last value.
        ChannelContextInfo info = plugin_->GetChannelContext();
        auto readString = [&](const char* key, std::string& target) {
            vst3::String128 text{};
            if (list->getString(key, text, sizeof text) == vst3::kResultOk) target = fromUtf16Field(text, 128);
        };
        // The host's 64-bit integer is cast to whatever type the target field has, so one lambda
        // serves each integer key.
        auto readInt = [&](const char* key, auto& target) {
            vst3::int64 value = 0;
            if (list->getInt(key, value) == vst3::kResultOk)
                target = static_cast<std::remove_reference_t<decltype(target)>>(value);
        };
        readString(keys::kChannelNameKey, info.name);
        readString(keys::kChannelUIDKey, info.uid);
        readInt(keys::kChannelIndexKey, info.index);
        readInt(keys::kChannelColorKey, info.colour);
        readInt(keys::kChannelIndexNamespaceOrderKey, info.indexNamespaceOrder);
        readString(keys::kChannelIndexNamespaceKey, info.indexNamespace);
        readInt(keys::kChannelPluginLocationKey, info.pluginLocation);
        plugin_->SetChannelContext(std::move(info));
        return vst3::kResultOk;
    });
}

// Reads 0 when the plug-in no longer reports a value, though the interface is offered only while
// it does.
double Vst3Effect::getGainReductionValueInDb() { return plugin_->ReportedGainReductionDb().value_or(0.0); }

}  // namespace framework
