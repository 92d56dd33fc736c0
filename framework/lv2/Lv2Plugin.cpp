#include "framework/lv2/Lv2Plugin.h"

#include "framework/Guarded.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/core/lv2_util.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

namespace framework::lv2 {

namespace {

constexpr int kDefaultBlockLength = 4096;
// Buffers are sized for the block length at activation; a host promising more is served in pieces.
constexpr int kLargestBlockLength = 65536;
constexpr double kLowestSampleRate = 8000.0;
constexpr double kHighestSampleRate = 768000.0;

// The descriptor carries the plug-in's info to instantiate, which gets only the descriptor.
struct DescriptorWithInfo {
    LV2_Descriptor descriptor;
    const PluginInfo* info;
};

// The largest block the host promises, from its options; a default when it names none. Longer
// blocks are still served, in pieces (PluginBase::ProcessHostBlock).
int blockLengthFromOptions(const LV2_Options_Option* options, LV2_URID_Map* map) {
    if (!options || !map) return kDefaultBlockLength;
    const LV2_URID maxBlock = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
    const LV2_URID nominalBlock = map->map(map->handle, LV2_BUF_SIZE__nominalBlockLength);
    const LV2_URID intType = map->map(map->handle, LV2_ATOM__Int);
    int nominal = 0;
    for (const LV2_Options_Option* o = options; o->key != 0; ++o) {
        if (o->type != intType || o->size != sizeof(int32_t) || !o->value) continue;
        const int32_t value = *static_cast<const int32_t*>(o->value);
        if (o->key == maxBlock && value > 0) return std::min(value, kLargestBlockLength);
        if (o->key == nominalBlock && value > 0) nominal = std::min(value, kLargestBlockLength);
    }
    return nominal > 0 ? nominal : kDefaultBlockLength;
}

// A byte image of at most kMaxExchangedState bytes.
struct StateImage {
    std::array<uint8_t, kMaxExchangedState> bytes{};
    uint32_t size = 0;

    bool assign(const void* data, size_t length) {
        if (length > bytes.size()) return false;
        std::memcpy(bytes.data(), data, length);
        size = static_cast<uint32_t>(length);
        return true;
    }
};

// Hands state images from one writer to one reader without waiting on either side: three images,
// the middle one exchanged atomically (a triple buffer).
class StateMailbox {
public:
    // [writer thread]
    void post(const void* data, size_t length) {
        if (!images_[write_].assign(data, length)) return;
        write_ = middle_.exchange(write_ | kFresh) & kIndex;
    }
    // [reader thread] The newest image posted since the last take, or nullptr.
    const StateImage* take() {
        if (!(middle_.load() & kFresh)) return nullptr;
        read_ = middle_.exchange(read_) & kIndex;
        return &images_[read_];
    }

private:
    static constexpr int kFresh = 4;
    static constexpr int kIndex = 3;
    std::array<StateImage, 3> images_;
    int write_ = 0;
    int read_ = 1;
    std::atomic<int> middle_{2};
};

// One plug-in instance behind the LV2 C interface.
class Instance {
public:
    Instance(const PluginInfo& info, std::unique_ptr<PluginBase> plugin, LV2_URID_Map* map, double rate,
             int blockLength)
        : info_(info), plugin_(std::move(plugin)), layout_(info.portLayout(plugin_->NParams())),
          ports_(layout_.count(), nullptr),
          lastValues_(static_cast<size_t>(plugin_->NParams()), std::numeric_limits<float>::quiet_NaN()),
          outputValues_(info.initialOutputs()), stateKey_(map ? map->map(map->handle, info.stateKey().c_str()) : 0),
          chunkType_(map ? map->map(map->handle, LV2_ATOM__Chunk) : 0),
          sequenceType_(map ? map->map(map->handle, LV2_ATOM__Sequence) : 0), rate_(rate), blockLength_(blockLength) {
        ByteChunk initial;
        if (plugin_->WriteComponentState(initial)) latest_.assign(initial.data(), static_cast<size_t>(initial.size()));
    }

    // [instantiation thread]
    void connect(uint32_t port, void* data) {
        if (port < ports_.size()) ports_[port] = data;
    }
    void activate() { plugin_->SetupProcessing(rate_, blockLength_); }
    void deactivate() { plugin_->SetProcessing(false); }

    // [audio thread] Control ports are read once, at the start of the block; a value that the
    // host did not move is not applied again, so a restored state keeps its values until it does.
    void run(uint32_t frames) {
        receiveFromUi();
        for (int i = 0; i < plugin_->NParams(); ++i) {
            const float* port = control(layout_.parameter(i));
            if (port && !(*port == lastValues_[static_cast<size_t>(i)])) {
                lastValues_[static_cast<size_t>(i)] = *port;
                plugin_->SetParamFromProcessor(i, static_cast<double>(*port));
            }
        }
        if (const float* enabled = control(layout_.enabled())) plugin_->SetHostBypass(*enabled < 0.5f);

        const float* inputs[2] = {audio(PortLayout::kAudioIn), audio(PortLayout::kAudioIn + 1)};
        float* outputs[2] = {audio(PortLayout::kAudioOut), audio(PortLayout::kAudioOut + 1)};
        const int inputCount = inputs[0] ? (inputs[1] ? 2 : 1) : 0;
        const int outputCount = outputs[0] ? (outputs[1] ? 2 : 1) : 0;
        // The key ports are optional: unconnected, they bring no channels.
        const float* key[2] = {};
        if (layout_.keyInput) key[0] = audio(layout_.keyIn()), key[1] = audio(layout_.keyIn() + 1);
        const int keyCount = key[0] ? (key[1] ? 2 : 1) : 0;
        plugin_->ProcessHostBlock(inputs, inputCount, outputs, outputCount, static_cast<int>(frames), key, keyCount);

        if (info_.readOutputs) info_.readOutputs(*plugin_, outputValues_.data());
        for (size_t i = 0; i < outputValues_.size(); ++i)
            if (auto* port = static_cast<float*>(ports_[layout_.output(i)])) *port = outputValues_[i];
        sendToUi();
    }

    // [any non-audio thread] The component state, byte for byte, as one atom:Chunk property.
    // The settings are the UI's, when it sent any since the last restore.
    LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle) {
        if (stateKey_ == 0) return LV2_STATE_ERR_NO_FEATURE;
        if (const StateImage* posted = fromUi_.take())
            uiState_.assign(posted->bytes.begin(), posted->bytes.begin() + posted->size);
        // The settings are the UI's when it sent a state the plug-in reads, else this instance's.
        ByteChunk chunk;
        if (uiState_.empty() || !plugin_->WriteComponentStateWithSettingsOf(
                                    ByteChunk(uiState_.data(), static_cast<int>(uiState_.size())), chunk)) {
            if (!plugin_->WriteComponentState(chunk)) return LV2_STATE_ERR_UNKNOWN;
        }
        return store(handle, stateKey_, chunk.data(), static_cast<size_t>(chunk.size()), chunkType_,
                     LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    }

    // [instantiation thread] A property that is missing, of another type or unreadable is refused
    // and the instance keeps what it had: a damaged state would otherwise leave the values that
    // were read before the damage.
    LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle) {
        if (stateKey_ == 0) return LV2_STATE_ERR_NO_FEATURE;
        size_t size = 0;
        uint32_t type = 0;
        uint32_t flags = 0;
        const void* data = retrieve(handle, stateKey_, &size, &type, &flags);
        if (!data) return LV2_STATE_ERR_NO_PROPERTY;
        if (type != chunkType_) return LV2_STATE_ERR_BAD_TYPE;
        if (size > static_cast<size_t>(std::numeric_limits<int>::max())) return LV2_STATE_ERR_UNKNOWN;
        ByteChunk previous;
        plugin_->WriteComponentState(previous);
        if (!plugin_->ReadComponentState(ByteChunk(data, static_cast<int>(size)))) {
            plugin_->ReadComponentState(previous);
            return LV2_STATE_ERR_UNKNOWN;
        }
        // The restored settings replace what the UI sent before, and go to the UI.
        fromUi_.take();
        uiState_.clear();
        latest_.assign(data, size);
        notifyUi_ = true;
        return LV2_STATE_SUCCESS;
    }

private:
    // [audio thread] A state image from the UI is kept for save() and for later UIs; an empty
    // one asks for the latest state.
    void receiveFromUi() {
        const auto* sequence = static_cast<const LV2_Atom_Sequence*>(ports_[layout_.control()]);
        if (!sequence || chunkType_ == 0 || sequence->atom.type != sequenceType_) return;
        LV2_ATOM_SEQUENCE_FOREACH(sequence, event) {
            if (event->body.type != chunkType_) continue;
            if (event->body.size == 0) {
                notifyUi_ = true;
            } else if (latest_.assign(LV2_ATOM_BODY_CONST(&event->body), event->body.size)) {
                fromUi_.post(latest_.bytes.data(), latest_.size);
            }
        }
    }

    // [audio thread] The notify port holds an empty sequence, or the latest state when the UI
    // asked for it or a state was restored.
    void sendToUi() {
        auto* sequence = static_cast<LV2_Atom_Sequence*>(ports_[layout_.notify()]);
        if (!sequence || sequenceType_ == 0) return;
        const uint32_t capacity = sequence->atom.size;
        lv2_atom_sequence_clear(sequence);
        sequence->atom.type = sequenceType_;
        if (!notifyUi_ || latest_.size == 0) return;
        // The host gives the buffer's capacity in atom.size; the one event follows the header.
        if (capacity < sizeof(LV2_Atom_Sequence_Body) + sizeof(LV2_Atom_Event) + lv2_atom_pad_size(latest_.size))
            return;  // no room: tried again with the next block
        auto* event = reinterpret_cast<LV2_Atom_Event*>(sequence + 1);
        event->time.frames = 0;
        event->body.size = latest_.size;
        event->body.type = chunkType_;
        std::memcpy(event + 1, latest_.bytes.data(), latest_.size);
        sequence->atom.size += static_cast<uint32_t>(sizeof(LV2_Atom_Event) + lv2_atom_pad_size(latest_.size));
        notifyUi_ = false;
    }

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
    LV2_URID sequenceType_;
    double rate_;
    int blockLength_;
    // The settings exchange with the UI (see PortLayout).
    StateImage latest_;             // [audio thread, restore] what a UI that asks is sent
    bool notifyUi_ = false;         // [audio thread, restore]
    StateMailbox fromUi_;           // audio thread to save
    std::vector<uint8_t> uiState_;  // [save, restore] the UI's last state
};

Instance* self(LV2_Handle handle) { return static_cast<Instance*>(handle); }

LV2_Handle instantiate(const LV2_Descriptor* descriptor, double rate, const char* /*bundlePath*/,
                       const LV2_Feature* const* features) {
    const PluginInfo& info = *reinterpret_cast<const DescriptorWithInfo*>(descriptor)->info;
    auto* map = static_cast<LV2_URID_Map*>(lv2_features_data(features, LV2_URID__map));
    // Without a URID map (lv2apply offers none) the instance runs, but has no state.
    if (!acceptableSampleRate(rate)) return nullptr;
    const auto* options = static_cast<const LV2_Options_Option*>(lv2_features_data(features, LV2_OPTIONS__options));
    return guarded(
        [&]() -> LV2_Handle {
            return new Instance(info, info.create(), map, rate, blockLengthFromOptions(options, map));
        },
        nullptr);
}

LV2_State_Status saveState(LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle,
                           uint32_t /*flags*/, const LV2_Feature* const* /*features*/) {
    return guarded([&] { return self(instance)->save(store, handle); }, LV2_STATE_ERR_UNKNOWN);
}

LV2_State_Status restoreState(LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                              uint32_t /*flags*/, const LV2_Feature* const* /*features*/) {
    return guarded([&] { return self(instance)->restore(retrieve, handle); }, LV2_STATE_ERR_UNKNOWN);
}

const void* extensionData(const char* uri) {
    static const LV2_State_Interface state{saveState, restoreState};
    return std::strcmp(uri, LV2_STATE__interface) == 0 ? &state : nullptr;
}

}  // namespace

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
        if (pendingSeparator || (symbol.empty() && digit)) symbol += '_';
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
            // Activation sizes the buffers; when memory runs out the instance stays as it was
            // (silent, before a first activation), since the host cannot be told.
            [](LV2_Handle instance) { guarded([&] { self(instance)->activate(); }); },
            [](LV2_Handle instance, uint32_t frames) { self(instance)->run(frames); },
            [](LV2_Handle instance) { self(instance)->deactivate(); },
            [](LV2_Handle instance) { delete self(instance); },
            extensionData,
        },
        &info};
    return &descriptor.descriptor;
}

}  // namespace framework::lv2
