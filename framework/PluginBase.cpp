#include "framework/PluginBase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace framework {

namespace {

std::vector<ChannelIO> parseChannelIO(const std::string& text) {
    std::vector<ChannelIO> pairs;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        ChannelIO io;
        if (std::sscanf(word.c_str(), "%d-%d", &io.inputs, &io.outputs) == 2) pairs.push_back(io);
    }
    return pairs;
}

// A 64-bit value too small for a normal 32-bit float (a filter's tail fading out) becomes 0
// instead of a subnormal, which would slow down a plug-in after this one that does not flush them.
float toOutputSample(double value) {
    const float sample = static_cast<float>(value);
    return std::fabs(sample) < std::numeric_limits<float>::min() ? 0.0f : sample;
}

}  // namespace

PluginBase::PluginBase(Config config)
    : config_(std::move(config)), channelIO_(parseChannelIO(config_.channelIO)), editorWidth_(config_.editorWidth),
      editorHeight_(config_.editorHeight) {
    params_.reserve(static_cast<size_t>(config_.paramCount));
}

PluginBase::~PluginBase() = default;

bool PluginBase::AcceptsChannels(int inputs, int outputs) const {
    return std::any_of(channelIO_.begin(), channelIO_.end(),
                       [&](const ChannelIO& io) { return io.inputs == inputs && io.outputs == outputs; });
}

void PluginBase::AddParam(Parameter::Declaration declaration) {
    // The idle tick's change flags hold one bit per parameter.
    if (params_.size() >= 64) throw std::length_error("more than 64 parameters");
    params_.push_back(std::make_unique<Parameter>(std::move(declaration)));
}

void PluginBase::SetParamFromHost(int index, double value) {
    Parameter& param = GetParam(index);
    param.set(value);
    OnParamChangeUI(index, ChangeSource::Host);
}

void PluginBase::SetParamFromProcessor(int index, double value) {
    GetParam(index).set(value);
    changedOnAudioThread_.fetch_or(uint64_t{1} << index, std::memory_order_release);
}

void PluginBase::BeginInformHostOfParamChange(int index) {
    if (hostEdits_) hostEdits_->beginEdit(index);
}

void PluginBase::SendParameterValueFromUI(int index, double normalized) {
    GetParam(index).setNormalized(normalized);
    reportEditFromUI(index);
}

void PluginBase::SetParamFromUI(int index, double value) {
    GetParam(index).set(value);
    reportEditFromUI(index);
}

void PluginBase::reportEditFromUI(int index) {
    if (hostEdits_) hostEdits_->performEdit(index, GetParam(index).value());
    OnParamChangeUI(index, ChangeSource::Editor);
}

void PluginBase::EndInformHostOfParamChange(int index) {
    if (hostEdits_) hostEdits_->endEdit(index);
}

void PluginBase::SetupProcessing(double sampleRate, int maxBlockSize) {
    const int blockSize = std::clamp(maxBlockSize, 0, kMaxBlockSize);
    // The buffers first: memory running out leaves the last setup whole, and a host that
    // processes anyway (an LV2 activate cannot fail) is served within the buffers it has.
    conversion_.assign(size_t{3} * kMaxChannels * static_cast<size_t>(blockSize), 0.0);
    sampleRate_ = sampleRate;
    maxBlockSize_ = blockSize;
    OnReset();
}

void PluginBase::SetProcessing(bool processing) {
    if (!processing) OnReset();
}

// A plug-in without a key input, or a key bus that misses a channel, has no key connected.
template <class Sample>
void PluginBase::connectKey(const Sample* const* key, int keyChannels) {
    keyConnected_ = config_.keyInput && key ? std::clamp(keyChannels, 0, kMaxChannels) : 0;
    for (int c = 0; c < keyConnected_; ++c)
        if (!key[c]) keyConnected_ = 0;
}

void PluginBase::ProcessHostBlock(const float* const* inputs, int inputChannels, float* const* outputs,
                                  int outputChannels, int frames, const float* const* key, int keyChannels) {
    inputsConnected_ = std::clamp(inputChannels, 0, kMaxChannels);
    outputsConnected_ = std::clamp(outputChannels, 0, kMaxChannels);
    connectKey(key, keyChannels);
    // Outputs beyond what the plug-in handles stay silent.
    for (int c = outputsConnected_; c < outputChannels; ++c)
        std::fill_n(outputs[c], frames, 0.0f);
    if (maxBlockSize_ < 1) {
        for (int c = 0; c < outputsConnected_; ++c)
            std::fill_n(outputs[c], frames, 0.0f);
        return;
    }
    // A host that sends more than it announced is served in pieces that fit the buffers.
    for (int offset = 0; offset < frames; offset += maxBlockSize_)
        processConverted(inputs, outputs, key, offset, std::min(maxBlockSize_, frames - offset));
}

void PluginBase::processConverted(const float* const* inputs, float* const* outputs, const float* const* key,
                                  int offset, int frames) {
    double* in[kMaxChannels];
    double* out[kMaxChannels];
    for (int c = 0; c < kMaxChannels; ++c) {
        in[c] = conversionBuffer(c);
        out[c] = conversionBuffer(kMaxChannels + c);
    }
    for (int c = 0; c < inputsConnected_; ++c)
        std::copy_n(inputs[c] + offset, frames, in[c]);
    for (int c = 0; c < keyConnected_; ++c) {
        double* converted = conversionBuffer(2 * kMaxChannels + c);
        std::copy_n(key[c] + offset, frames, converted);
        key_[c] = converted;
    }
    ProcessBlock(in, out, frames);
    for (int c = 0; c < outputsConnected_; ++c)
        for (int i = 0; i < frames; ++i)
            outputs[c][offset + i] = toOutputSample(out[c][i]);
}

void PluginBase::ProcessHostBlock(double* const* inputs, int inputChannels, double* const* outputs, int outputChannels,
                                  int frames, const double* const* key, int keyChannels) {
    inputsConnected_ = std::clamp(inputChannels, 0, kMaxChannels);
    outputsConnected_ = std::clamp(outputChannels, 0, kMaxChannels);
    connectKey(key, keyChannels);
    if (keyConnected_ > 0) std::copy_n(key, keyConnected_, key_);
    for (int c = outputsConnected_; c < outputChannels; ++c)
        std::fill_n(outputs[c], frames, 0.0);
    double* in[kMaxChannels] = {};
    double* out[kMaxChannels] = {};
    std::copy_n(inputs, inputsConnected_, in);
    std::copy_n(outputs, outputsConnected_, out);
    ProcessBlock(in, out, frames);
}

bool PluginBase::WriteComponentState(ByteChunk& chunk) const {
    if (!SerializeState(chunk)) return false;
    AppendHostBypassFlag(chunk, GetHostBypass());
    ByteChunk trailer;
    SerializeTrailer(trailer);
    appendTrailer(chunk, trailer);
    return true;
}

void PluginBase::appendTrailer(ByteChunk& chunk, const ByteChunk& payload) {
    if (payload.size() == 0) return;
    chunk.putInt32(kTrailerMagic);
    chunk.putInt32(payload.size());
    chunk.putBytes(payload.data(), payload.size());
}

// The block starts after the framework's copy of the flag, which follows the flag the chunk ends
// with. A state in the framework's plain format ends at its flag and so never has one.
PluginBase::Trailer PluginBase::trailerOf(const ByteChunk& state, int afterFlag) const {
    Trailer trailer;
    int32_t magic = 0;
    const int afterMagic = state.getInt32(afterFlag + 4, magic);
    if (afterFlag < 0 || afterMagic < 0 || magic != kTrailerMagic) return trailer;
    int32_t length = 0;
    const int payloadStart = state.getInt32(afterMagic, length);
    trailer.kind = Trailer::Kind::Damaged;
    if (payloadStart < 0 || length <= 0 || length > state.size() - payloadStart) return trailer;
    trailer.payload = ByteChunk(state.data() + payloadStart, length);
    if (!TrailerIsReadable(trailer.payload)) return trailer;
    trailer.kind = Trailer::Kind::Whole;
    trailer.end = payloadStart + length;
    return trailer;
}

bool PluginBase::ReadComponentState(const ByteChunk& chunk, int* taken) {
    const int end = StateEnd(chunk, 0);
    int32_t bypass = 0;
    // The chunk's own last field sits exactly here, so this reads the flag the chunk stored.
    const int afterFlag = chunk.getInt32(end, bypass);
    if (afterFlag < 0) return false;
    const Trailer trailer = trailerOf(chunk, afterFlag);
    if (trailer.kind == Trailer::Kind::Damaged || UnserializeState(chunk, 0) != end) return false;
    SetHostBypass(bypass != 0);
    const bool whole = trailer.kind == Trailer::Kind::Whole;
    UnserializeTrailer(whole ? &trailer.payload : nullptr);
    // The framework's own copy of the flag follows when the host kept the whole state.
    if (taken) *taken = whole ? trailer.end : std::min(afterFlag + 4, chunk.size());
    return true;
}

// The trailing settings are settings too: the other state's block when it has one.
bool PluginBase::WriteComponentStateWithSettingsOf(const ByteChunk& settings, ByteChunk& chunk) const {
    if (!SerializeStateWithSettingsOf(settings, chunk)) return false;
    AppendHostBypassFlag(chunk, GetHostBypass());
    int32_t flag = 0;
    const Trailer trailer = trailerOf(settings, settings.getInt32(StateEnd(settings, 0), flag));
    if (trailer.kind == Trailer::Kind::Whole) {
        appendTrailer(chunk, trailer.payload);
    } else {
        ByteChunk own;
        SerializeTrailer(own);
        appendTrailer(chunk, own);
    }
    return true;
}

bool PluginBase::SerializeParams(ByteChunk& chunk) const {
    for (const auto& param : params_)
        chunk.putDouble(param->value());
    return chunk.size() > 0 || params_.empty();
}

// How many values a blob of the framework format from startPos holds, from its length: -1 when
// it is no such blob.
int PluginBase::storedParamCount(const ByteChunk& chunk, int startPos) const {
    const int64_t valueBytes = int64_t{chunk.size()} - startPos - 4;
    if (startPos < 0 || valueBytes < 0 || valueBytes % 8 != 0) return -1;
    const int64_t count = valueBytes / 8;
    const int earliest = config_.earliestParamCount > 0 ? config_.earliestParamCount : NParams();
    return count >= earliest && count <= NParams() ? static_cast<int>(count) : -1;
}

int PluginBase::ParamsEnd(const ByteChunk& chunk, int startPos) const {
    // Bytes of another kind (random, text, a damaged chunk of the plug-in's own) are refused, never
    // clamped into values: the blob must be exactly the values (of every parameter, or of those an
    // earlier version had) and the flag, every value one its parameter can hold, and the flag 0 or 1.
    const int count = storedParamCount(chunk, startPos);
    if (count < 0) return -1;
    const int64_t end = int64_t{startPos} + 8 * int64_t{count};
    int position = startPos;
    for (int i = 0; i < count; ++i) {
        double value = 0.0;
        position = chunk.getDouble(position, value);
        const Parameter& param = GetParam(i);
        if (!(value >= param.minimum() && value <= param.maximum())) return -1;  // NaN fails too
    }
    int32_t flag = -1;
    chunk.getInt32(position, flag);
    return flag == 0 || flag == 1 ? static_cast<int>(end) : -1;
}

int PluginBase::UnserializeParams(const ByteChunk& chunk, int startPos) {
    const int end = ParamsEnd(chunk, startPos);
    if (end < 0) return -1;
    const int count = storedParamCount(chunk, startPos);
    int position = startPos;
    for (int i = 0; i < NParams(); ++i) {
        double value = 0.0;
        if (i < count) {
            position = chunk.getDouble(position, value);
            GetParam(i).set(value);
        } else {
            GetParam(i).setToDefault();
        }
    }
    AnnounceAllParams();
    return end;
}

void PluginBase::AnnounceAllParams() {
    recalledFromState_.store(NParams() == 64 ? ~uint64_t{0} : (uint64_t{1} << NParams()) - 1,
                             std::memory_order_release);
}

void PluginBase::SetChannelContext(ChannelContextInfo info) {
    std::lock_guard lock(channelContextLock_);
    channelContext_ = std::move(info);
}

ChannelContextInfo PluginBase::GetChannelContext() const {
    std::lock_guard lock(channelContextLock_);
    return channelContext_;
}

void PluginBase::LayoutUI(IGraphics& graphics) {
    if (editor_) editor_->LayoutUI(graphics);
}

void PluginBase::SetUI(IGraphics* graphics) {
    ui_ = graphics;
    if (editor_) editor_->viewChanged(graphics != nullptr);
}

bool PluginBase::OnEditorSizeConstraint(int& width, int& height) {
    return editor_ ? editor_->OnEditorSizeConstraint(width, height) : true;
}

void PluginBase::OnHostResize(int width, int height) {
    if (editor_) editor_->OnHostResize(width, height);
}

void PluginBase::OnParamChangeUI(int index, ChangeSource source) {
    if (editor_) editor_->OnParamChange(index, source);
}

void PluginBase::SetEditorSize(int width, int height) {
    editorWidth_ = width;
    editorHeight_ = height;
}

bool PluginBase::SelectFactoryProgram(int index) {
    if (index < 0 || index >= NFactoryPrograms()) return false;
    selectedProgram_.store(index, std::memory_order_relaxed);
    if (!LoadFactoryProgram(index)) return false;
    // Told at the next tick, not from within the host's call: Ardour waits for its audio thread
    // when it is asked to read the values again while it is still setting the program.
    valuesReloaded_ = true;
    return true;
}

void PluginBase::RequestFactoryProgram(int index) {
    if (index != selectedProgram_.load(std::memory_order_relaxed))
        requestedProgram_.store(index, std::memory_order_relaxed);
}

void PluginBase::RunIdleTick() {
    // First, so that the values the program set are shown in this same tick.
    if (const int requested = requestedProgram_.exchange(-1, std::memory_order_relaxed); requested >= 0)
        SelectFactoryProgram(requested);
    if (std::exchange(valuesReloaded_, false) && hostEdits_) hostEdits_->valuesReloaded();
    auto announce = [this](std::atomic<uint64_t>& flags, ChangeSource source) {
        uint64_t changed = flags.exchange(0, std::memory_order_acquire);
        for (int index = 0; changed != 0; ++index, changed >>= 1)
            if (changed & 1) OnParamChangeUI(index, source);
    };
    announce(recalledFromState_, ChangeSource::PresetRecall);
    announce(changedOnAudioThread_, ChangeSource::Host);
    OnIdle();
}

}  // namespace framework
