#include "framework/Lv2Plugin.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace framework::lv2 {

namespace {

constexpr int kDefaultBlockLength = 4096;
constexpr double kLowestSampleRate = 8000.0;
constexpr double kHighestSampleRate = 768000.0;

// The descriptor carries the plug-in's info to instantiate, which gets only the descriptor.
struct DescriptorWithInfo {
    LV2_Descriptor descriptor;
    const PluginInfo* info;
};

const void* feature(const LV2_Feature* const* features, const char* uri) {
    for (const LV2_Feature* const* f = features; f && *f; ++f)
        if (std::strcmp((*f)->URI, uri) == 0)
            return (*f)->data;
    return nullptr;
}

// The largest block the host promises, from its options; a default when it names none. Longer
// blocks are still served, in pieces (PluginBase::ProcessHostBlock).
int blockLengthFromOptions(const LV2_Options_Option* options, LV2_URID_Map* map) {
    if (!options || !map)
        return kDefaultBlockLength;
    const LV2_URID maxBlock = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
    const LV2_URID nominalBlock = map->map(map->handle, LV2_BUF_SIZE__nominalBlockLength);
    const LV2_URID intType = map->map(map->handle, LV2_ATOM__Int);
    int nominal = 0;
    for (const LV2_Options_Option* o = options; o->key != 0; ++o) {
        if (o->type != intType || o->size != sizeof(int32_t) || !o->value)
            continue;
        const int32_t value = *static_cast<const int32_t*>(o->value);
        if (o->key == maxBlock && value > 0)
            return value;
        if (o->key == nominalBlock && value > 0)
            nominal = value;
    }
    return nominal > 0 ? nominal : kDefaultBlockLength;
}

std::vector<float> minimaOf(const std::vector<OutputPort>& outputs) {
    std::vector<float> minima;
    for (const OutputPort& output : outputs)
        minima.push_back(output.minimum);
    return minima;
}

// One plug-in instance behind the LV2 C interface.
class Instance {
public:
    Instance(const PluginInfo& info, std::unique_ptr<PluginBase> plugin, LV2_URID_Map* map, double rate, int blockLength)
        : info_(info),
          plugin_(std::move(plugin)),
          layout_{static_cast<uint32_t>(plugin_->NParams())},
          ports_(layout_.count(info.outputs.size()), nullptr),
          lastValues_(static_cast<size_t>(plugin_->NParams()), std::numeric_limits<float>::quiet_NaN()),
          outputValues_(minimaOf(info.outputs)),
          stateKey_(map ? map->map(map->handle, info.stateKey().c_str()) : 0),
          chunkType_(map ? map->map(map->handle, LV2_ATOM__Chunk) : 0),
          rate_(rate),
          blockLength_(blockLength) {}

    // [instantiation thread]
    void connect(uint32_t port, void* data) {
        if (port < ports_.size())
            ports_[port] = data;
    }
    void activate() { plugin_->SetupProcessing(rate_, blockLength_); }
    void deactivate() { plugin_->SetProcessing(false); }

    // [audio thread] Control ports are read once, at the start of the block; a value that the
    // host did not move is not applied again, so a restored state keeps its values until it does.
    void run(uint32_t frames) {
        for (int i = 0; i < plugin_->NParams(); ++i) {
            const float* port = control(layout_.parameter(i));
            if (port && !(*port == lastValues_[static_cast<size_t>(i)])) {
                lastValues_[static_cast<size_t>(i)] = *port;
                plugin_->GetParam(i).set(*port);
            }
        }
        if (const float* enabled = control(layout_.enabled()))
            plugin_->ApplyParamChangeFromProcessor(PluginBase::kHostBypassId, *enabled < 0.5f ? 1.0 : 0.0);

        const float* inputs[2] = {audio(PortLayout::kAudioIn), audio(PortLayout::kAudioIn + 1)};
        float* outputs[2] = {audio(PortLayout::kAudioOut), audio(PortLayout::kAudioOut + 1)};
        const int inputCount = inputs[0] ? (inputs[1] ? 2 : 1) : 0;
        const int outputCount = outputs[0] ? (outputs[1] ? 2 : 1) : 0;
        plugin_->ProcessHostBlock(inputs, inputCount, outputs, outputCount, static_cast<int>(frames));

        if (info_.readOutputs)
            info_.readOutputs(*plugin_, outputValues_.data());
        for (size_t i = 0; i < outputValues_.size(); ++i)
            if (auto* port = static_cast<float*>(ports_[layout_.output(i)]))
                *port = outputValues_[i];
    }

    // [any non-audio thread] The component state, byte for byte, as one atom:Chunk property.
    LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle) {
        if (stateKey_ == 0)
            return LV2_STATE_ERR_NO_FEATURE;
        ByteChunk chunk;
        if (!plugin_->WriteComponentState(chunk))
            return LV2_STATE_ERR_UNKNOWN;
        return store(handle, stateKey_, chunk.data(), static_cast<size_t>(chunk.size()), chunkType_,
                     LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    }

    // [instantiation thread] A property that is missing, of another type or unreadable is refused
    // and the instance keeps what it had: a damaged state would otherwise leave the values that
    // were read before the damage.
    LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle) {
        if (stateKey_ == 0)
            return LV2_STATE_ERR_NO_FEATURE;
        size_t size = 0;
        uint32_t type = 0;
        uint32_t flags = 0;
        const void* data = retrieve(handle, stateKey_, &size, &type, &flags);
        if (!data)
            return LV2_STATE_ERR_NO_PROPERTY;
        if (type != chunkType_)
            return LV2_STATE_ERR_BAD_TYPE;
        if (size > static_cast<size_t>(std::numeric_limits<int>::max()))
            return LV2_STATE_ERR_UNKNOWN;
        ByteChunk previous;
        plugin_->WriteComponentState(previous);
        if (plugin_->ReadComponentState(ByteChunk(data, static_cast<int>(size))))
            return LV2_STATE_SUCCESS;
        plugin_->ReadComponentState(previous);
        return LV2_STATE_ERR_UNKNOWN;
    }

private:
    const float* control(uint32_t port) const { return static_cast<const float*>(ports_[port]); }
    float* audio(uint32_t port) const { return static_cast<float*>(ports_[port]); }

    const PluginInfo& info_;
    std::unique_ptr<PluginBase> plugin_;
    PortLayout layout_;
    std::vector<void*> ports_;
    std::vector<float> lastValues_;  // NaN until the first run, so every port is applied once
    std::vector<float> outputValues_;
    LV2_URID stateKey_;
    LV2_URID chunkType_;
    double rate_;
    int blockLength_;
};

Instance* self(LV2_Handle handle) {
    return static_cast<Instance*>(handle);
}

LV2_Handle instantiate(const LV2_Descriptor* descriptor, double rate, const char* /*bundlePath*/,
                       const LV2_Feature* const* features) {
    const PluginInfo& info = *reinterpret_cast<const DescriptorWithInfo*>(descriptor)->info;
    auto* map = static_cast<LV2_URID_Map*>(const_cast<void*>(feature(features, LV2_URID__map)));
    // Without a URID map (lv2apply offers none) the instance runs, but has no state.
    if (!acceptableSampleRate(rate))
        return nullptr;
    const auto* options = static_cast<const LV2_Options_Option*>(feature(features, LV2_OPTIONS__options));
    try {
        return new Instance(info, info.create(), map, rate, blockLengthFromOptions(options, map));
    } catch (...) {
        return nullptr;
    }
}

LV2_State_Status saveState(LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle,
                           uint32_t /*flags*/, const LV2_Feature* const* /*features*/) {
    try {
        return self(instance)->save(store, handle);
    } catch (...) {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

LV2_State_Status restoreState(LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                              uint32_t /*flags*/, const LV2_Feature* const* /*features*/) {
    try {
        return self(instance)->restore(retrieve, handle);
    } catch (...) {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

const void* extensionData(const char* uri) {
    static const LV2_State_Interface state{saveState, restoreState};
    return std::strcmp(uri, LV2_STATE__interface) == 0 ? &state : nullptr;
}

} // namespace

std::string portSymbol(const std::string& name) {
    std::string symbol;
    bool pendingSeparator = false;
    for (const char c : name) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit) {
            pendingSeparator = !symbol.empty();
            continue;
        }
        // A symbol starts with a letter or an underscore.
        if (pendingSeparator || (symbol.empty() && digit))
            symbol += '_';
        pendingSeparator = false;
        symbol += letter ? static_cast<char>(c | 0x20) : c;
    }
    return symbol.empty() ? std::string("_") : symbol;
}

bool acceptableSampleRate(double rate) {
    return std::isfinite(rate) && rate >= kLowestSampleRate && rate <= kHighestSampleRate;
}

const LV2_Descriptor* descriptorFor(const PluginInfo& info) {
    // One plug-in per module: built once, on the first call.
    static DescriptorWithInfo descriptor{
        LV2_Descriptor{
            info.uri.c_str(),
            instantiate,
            [](LV2_Handle instance, uint32_t port, void* data) { self(instance)->connect(port, data); },
            [](LV2_Handle instance) { self(instance)->activate(); },
            [](LV2_Handle instance, uint32_t frames) { self(instance)->run(frames); },
            [](LV2_Handle instance) { self(instance)->deactivate(); },
            [](LV2_Handle instance) { delete self(instance); },
            extensionData,
        },
        &info};
    return &descriptor.descriptor;
}

} // namespace framework::lv2
