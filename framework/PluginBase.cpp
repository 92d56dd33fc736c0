#include "framework/PluginBase.h"

#include "framework/Text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <type_traits>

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

const char* const kHostBypassTexts[2] = {"off", "on"};

// The same rule as the audio thread's: on only above one half.
int hostBypassIndex(double normalized) { return normalized > 0.5 ? 1 : 0; }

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

bool PluginBase::SetParamNormalizedFromHost(vst3::ParamID id, double normalized) {
    if (id == kHostBypassId) {
        hostBypass_.store(normalized > 0.5, std::memory_order_relaxed);
        return true;
    }
    if (!IsParamIndex(id)) return false;
    const int index = static_cast<int>(id);
    GetParam(index).setNormalized(normalized);
    SendParameterValueToEditor(index, GetParam(index).normalizedValue());
    OnParamChangeUI(index, ChangeSource::Host);
    return true;
}

double PluginBase::GetParamNormalized(vst3::ParamID id) const {
    if (id == kHostBypassId) return GetHostBypass() ? 1.0 : 0.0;
    return IsParamIndex(id) ? GetParam(static_cast<int>(id)).normalizedValue() : 0.0;
}

std::string PluginBase::NormalizedToText(vst3::ParamID id, double normalized) const {
    if (id == kHostBypassId) return kHostBypassTexts[hostBypassIndex(normalized)];
    if (!IsParamIndex(id)) return {};
    const Parameter& param = GetParam(static_cast<int>(id));
    return param.displayText(param.constrain(param.fromNormalized(normalized)));
}

bool PluginBase::TextToNormalized(vst3::ParamID id, const std::string& text, double& normalized) const {
    if (id == kHostBypassId) {
        for (int i = 0; i < 2; ++i)
            if (text == kHostBypassTexts[i]) {
                normalized = i;
                return true;
            }
        return false;
    }
    if (!IsParamIndex(id)) return false;
    const Parameter& param = GetParam(static_cast<int>(id));
    if (param.isContinuous()) {
        const std::optional<double> value = param.fromText(text);
        if (!value) return false;
        normalized = param.toNormalized(*value);
        return true;
    }
    normalized = param.toNormalized(param.valueForDisplayText(text).value_or(0.0));
    return true;
}

void PluginBase::BeginInformHostOfParamChange(int index) {
    if (componentHandler_) componentHandler_->beginEdit(static_cast<vst3::ParamID>(index));
}

void PluginBase::SendParameterValueFromUI(int index, double normalized) {
    Parameter& param = GetParam(index);
    param.setNormalized(normalized);
    if (componentHandler_) componentHandler_->performEdit(static_cast<vst3::ParamID>(index), param.normalizedValue());
    SendParameterValueToEditor(index, param.normalizedValue());
    OnParamChangeUI(index, ChangeSource::Editor);
}

void PluginBase::EndInformHostOfParamChange(int index) {
    if (componentHandler_) componentHandler_->endEdit(static_cast<vst3::ParamID>(index));
}

vst3::FUnknown* PluginBase::QueryExtraInterface(const vst3::int8* /*iid*/) { return nullptr; }

void PluginBase::SetupProcessing(double sampleRate, int maxBlockSize) {
    sampleRate_ = sampleRate;
    maxBlockSize_ = std::clamp(maxBlockSize, 0, kMaxBlockSize);
    conversion_.assign(size_t{2} * kMaxChannels * static_cast<size_t>(maxBlockSize_), 0.0);
    OnReset();
}

void PluginBase::SetProcessing(bool processing) {
    if (!processing) OnReset();
}

void PluginBase::ApplyParamChangeFromProcessor(vst3::ParamID id, double normalized) {
    if (id == kHostBypassId) {
        hostBypass_.store(normalized > 0.5, std::memory_order_relaxed);
    } else if (IsParamIndex(id)) {
        GetParam(static_cast<int>(id)).setNormalized(normalized);
        changedOnAudioThread_.fetch_or(uint64_t{1} << id, std::memory_order_release);
    }
}

void PluginBase::ProcessHostBlock(const float* const* inputs, int inputChannels, float* const* outputs,
                                  int outputChannels, int frames) {
    inputsConnected_ = std::clamp(inputChannels, 0, kMaxChannels);
    outputsConnected_ = std::clamp(outputChannels, 0, kMaxChannels);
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
        processConverted(inputs, outputs, offset, std::min(maxBlockSize_, frames - offset));
}

void PluginBase::processConverted(const float* const* inputs, float* const* outputs, int offset, int frames) {
    double* in[kMaxChannels];
    double* out[kMaxChannels];
    for (int c = 0; c < kMaxChannels; ++c) {
        in[c] = conversion_.data() + static_cast<size_t>(c) * static_cast<size_t>(maxBlockSize_);
        out[c] = conversion_.data() + static_cast<size_t>(kMaxChannels + c) * static_cast<size_t>(maxBlockSize_);
    }
    for (int c = 0; c < inputsConnected_; ++c)
        std::copy_n(inputs[c] + offset, frames, in[c]);
    if (GetHostBypass())
        passThrough(in, out, frames);
    else
        ProcessBlock(in, out, frames);
    for (int c = 0; c < outputsConnected_; ++c)
        for (int i = 0; i < frames; ++i)
            outputs[c][offset + i] = static_cast<float>(out[c][i]);
}

void PluginBase::ProcessHostBlock(double* const* inputs, int inputChannels, double* const* outputs, int outputChannels,
                                  int frames) {
    inputsConnected_ = std::clamp(inputChannels, 0, kMaxChannels);
    outputsConnected_ = std::clamp(outputChannels, 0, kMaxChannels);
    for (int c = outputsConnected_; c < outputChannels; ++c)
        std::fill_n(outputs[c], frames, 0.0);
    double* in[kMaxChannels] = {};
    double* out[kMaxChannels] = {};
    std::copy_n(inputs, inputsConnected_, in);
    std::copy_n(outputs, outputsConnected_, out);
    if (GetHostBypass())
        passThrough(in, out, frames);
    else
        ProcessBlock(in, out, frames);
}

void PluginBase::passThrough(double* const* inputs, double* const* outputs, int frames) const {
    for (int c = 0; c < outputsConnected_; ++c) {
        if (inputsConnected_ > 0) {
            const double* source = inputs[std::min(c, inputsConnected_ - 1)];
            if (source != outputs[c]) std::copy_n(source, frames, outputs[c]);
        } else {
            std::fill_n(outputs[c], frames, 0.0);
        }
    }
}

bool PluginBase::WriteComponentState(ByteChunk& chunk) const {
    if (!SerializeState(chunk)) return false;
    chunk.putInt32(GetHostBypass() ? 1 : 0);
    return true;
}

bool PluginBase::ReadComponentState(const ByteChunk& chunk, int* taken) {
    const int end = StateEnd(chunk, 0);
    int32_t bypass = 0;
    // The chunk's own last field sits exactly here, so this reads the flag the chunk stored.
    const int afterFlag = chunk.getInt32(end, bypass);
    if (afterFlag < 0 || UnserializeState(chunk, 0) != end) return false;
    SetHostBypass(bypass != 0);
    // The framework's own copy of the flag follows when the host kept the whole state.
    if (taken) *taken = std::min(afterFlag + 4, chunk.size());
    return true;
}

bool PluginBase::SerializeParams(ByteChunk& chunk) const {
    for (const auto& param : params_)
        chunk.putDouble(param->value());
    return chunk.size() > 0 || params_.empty();
}

int PluginBase::ParamsEnd(const ByteChunk& chunk, int startPos) const {
    const int64_t end = int64_t{startPos} + 8 * int64_t{NParams()};
    return startPos >= 0 && end <= chunk.size() ? static_cast<int>(end) : -1;
}

int PluginBase::UnserializeParams(const ByteChunk& chunk, int startPos) {
    const int end = ParamsEnd(chunk, startPos);
    if (end < 0) return -1;
    int position = startPos;
    for (auto& param : params_) {
        double value = 0.0;
        position = chunk.getDouble(position, value);
        param->set(value);
    }
    AnnounceAllParams();
    return end;
}

void PluginBase::AnnounceAllParams() {
    recalledFromState_.store(NParams() == 64 ? ~uint64_t{0} : (uint64_t{1} << NParams()) - 1,
                             std::memory_order_release);
}

void PluginBase::SetChannelContext(vst3::IAttributeList& list) {
    namespace keys = vst3::ChannelContext;
    // A host may send only what changed, so a key that is missing keeps its last value.
    auto readString = [&](const char* key, std::string& target) {
        vst3::String128 text{};
        if (list.getString(key, text, sizeof text) == vst3::kResultOk) target = fromUtf16Field(text, 128);
    };
    auto readInt = [&](const char* key, auto& target) {
        vst3::int64 value = 0;
        if (list.getInt(key, value) == vst3::kResultOk)
            target = static_cast<std::remove_reference_t<decltype(target)>>(value);
    };
    std::lock_guard lock(channelContextLock_);
    readString(keys::kChannelNameKey, channelContext_.name);
    readString(keys::kChannelUIDKey, channelContext_.uid);
    readInt(keys::kChannelIndexKey, channelContext_.index);
    readInt(keys::kChannelColorKey, channelContext_.colour);
    readInt(keys::kChannelIndexNamespaceOrderKey, channelContext_.indexNamespaceOrder);
    readString(keys::kChannelIndexNamespaceKey, channelContext_.indexNamespace);
    readInt(keys::kChannelPluginLocationKey, channelContext_.pluginLocation);
}

ChannelContextInfo PluginBase::GetChannelContext() const {
    std::lock_guard lock(channelContextLock_);
    return channelContext_;
}

void PluginBase::SetEditorSize(int width, int height) {
    editorWidth_ = width;
    editorHeight_ = height;
}

void PluginBase::RunIdleTick() {
    auto announce = [this](std::atomic<uint64_t>& flags, ChangeSource source) {
        uint64_t changed = flags.exchange(0, std::memory_order_acquire);
        for (int index = 0; changed != 0; ++index, changed >>= 1)
            if (changed & 1) {
                SendParameterValueToEditor(index, GetParam(index).normalizedValue());
                OnParamChangeUI(index, source);
            }
    };
    announce(recalledFromState_, ChangeSource::PresetRecall);
    announce(changedOnAudioThread_, ChangeSource::Host);
    OnIdle();
}

}  // namespace framework
