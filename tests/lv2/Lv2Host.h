#pragma once

// A small lilv host for the tests: a world with the built bundle, a URID map, and one instance
// with its ports connected to buffers of ours.
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lv2test {

// The sanitizers' runtime keeps freed memory in quarantine and makes system calls of its own, so
// measurements of the process's memory and system calls mean nothing under it; it checks leaks itself.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

inline const char* const kPluginUri = "https://moorbeckle.example/plugins/orvalline";

class UridMap {
public:
    UridMap() : feature_{LV2_URID__map, &map_} {}
    UridMap(const UridMap&) = delete;
    UridMap& operator=(const UridMap&) = delete;
    LV2_URID map(const char* uri) {
        auto [it, added] = ids_.emplace(uri, static_cast<LV2_URID>(ids_.size() + 1));
        return it->second;
    }
    LV2_URID_Map* lv2() { return &map_; }
    const LV2_Feature* feature() const { return &feature_; }

private:
    static LV2_URID mapThunk(LV2_URID_Map_Handle handle, const char* uri) {
        return static_cast<UridMap*>(handle)->map(uri);
    }
    std::map<std::string, LV2_URID> ids_;
    LV2_URID_Map map_{this, mapThunk};
    LV2_Feature feature_;
};

// The world and the plug-in, loaded once per test program.
class World {
public:
    static World& get() {
        static World world;
        return world;
    }
    LilvWorld* world() const { return world_; }
    const LilvPlugin* plugin() const { return plugin_; }
    UridMap& map() { return map_; }

private:
    World() : world_(lilv_world_new()) {
        lilv_world_load_all(world_);
        LilvNode* uri = lilv_new_uri(world_, kPluginUri);
        plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
        lilv_node_free(uri);
    }
    ~World() { lilv_world_free(world_); }
    LilvWorld* world_;
    const LilvPlugin* plugin_ = nullptr;
    UridMap map_;
};

// One instance with every port connected: stereo audio buffers of blockLength frames (the main
// input, the output and the key input, which stays silent unless a test fills it) and one float
// per control port, set to the port's default.
class Instance {
public:
    static std::unique_ptr<Instance> create(double rate, int blockLength,
                                            std::vector<const LV2_Feature*> features = {}) {
        World& world = World::get();
        features.push_back(world.map().feature());
        features.push_back(nullptr);
        LilvInstance* instance = lilv_plugin_instantiate(world.plugin(), rate, features.data());
        if (!instance) return nullptr;
        return std::unique_ptr<Instance>(new Instance(instance, blockLength));
    }
    ~Instance() {
        lilv_instance_deactivate(instance_);
        lilv_instance_free(instance_);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    LilvInstance* lilv() { return instance_; }
    uint32_t portIndex(const char* symbol) const { return portIndexOf(symbol); }
    // The index of the port with this symbol, UINT32_MAX when there is none.
    static uint32_t portIndexOf(const char* symbol) {
        LilvNode* node = lilv_new_string(World::get().world(), symbol);
        const LilvPort* port = lilv_plugin_get_port_by_symbol(World::get().plugin(), node);
        lilv_node_free(node);
        return port ? lilv_port_get_index(World::get().plugin(), port) : UINT32_MAX;
    }
    float& control(const char* symbol) { return controls_.at(portIndex(symbol)); }

    // The atom ports: one atom:Chunk event for the next run on "control", and the chunk the
    // last run put on "notify", if any.
    void sendChunk(const std::vector<uint8_t>& bytes) {
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(atomIn_.data());
        auto* event = reinterpret_cast<LV2_Atom_Event*>(sequence + 1);
        event->time.frames = 0;
        event->body.size = static_cast<uint32_t>(bytes.size());
        event->body.type = chunkType_;
        if (!bytes.empty()) std::memcpy(event + 1, bytes.data(), bytes.size());
        sequence->atom.size = static_cast<uint32_t>(sizeof(LV2_Atom_Sequence_Body) + sizeof(LV2_Atom_Event) +
                                                    lv2_atom_pad_size(event->body.size));
    }
    std::optional<std::vector<uint8_t>> notified() const {
        const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*>(atomOut_.data());
        LV2_ATOM_SEQUENCE_FOREACH(sequence, event)
        if (event->body.type == chunkType_) {
            const auto* bytes = static_cast<const uint8_t*>(LV2_ATOM_BODY_CONST(&event->body));
            return std::vector<uint8_t>(bytes, bytes + event->body.size);
        }
        return std::nullopt;
    }

    std::vector<float>& audioIn(int channel) { return audio_[static_cast<size_t>(channel)]; }
    std::vector<float>& audioOut(int channel) { return audio_[static_cast<size_t>(2 + channel)]; }
    std::vector<float>& keyIn(int channel) { return audio_[static_cast<size_t>(4 + channel)]; }
    // Runs one block as a host does: the output sequence offered with its capacity, the input
    // emptied afterwards; a chunk sent before goes with this block.
    void run(uint32_t frames) {
        auto* out = reinterpret_cast<LV2_Atom_Sequence*>(atomOut_.data());
        out->atom.size = static_cast<uint32_t>(atomOut_.size() * sizeof(uint64_t) - sizeof(LV2_Atom));
        lilv_instance_run(instance_, frames);
        reinterpret_cast<LV2_Atom_Sequence*>(atomIn_.data())->atom.size = sizeof(LV2_Atom_Sequence_Body);
    }

    const LV2_State_Interface* state() const {
        return static_cast<const LV2_State_Interface*>(
            lilv_instance_get_extension_data(instance_, LV2_STATE__interface));
    }
    // The one state property the plug-in saves: its bytes and type.
    struct Property {
        std::vector<uint8_t> bytes;
        uint32_t type = 0;
        uint32_t key = 0;
    };
    Property save() {
        Property property;
        state()->save(lilv_instance_get_handle(instance_), &Instance::store, &property,
                      LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
        return property;
    }
    // Restores from one property (none when property is null).
    LV2_State_Status restore(const Property* property) {
        return state()->restore(lilv_instance_get_handle(instance_), &Instance::retrieve,
                                const_cast<Property*>(property), 0, nullptr);
    }

private:
    Instance(LilvInstance* instance, int blockLength) : instance_(instance) {
        const LilvPlugin* plugin = World::get().plugin();
        const uint32_t count = lilv_plugin_get_num_ports(plugin);
        controls_.assign(count, 0.0f);
        std::vector<float> defaults(count, 0.0f);
        lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
        for (auto& buffer : audio_)
            buffer.assign(static_cast<size_t>(blockLength), 0.0f);
        LilvNode* audioClass = lilv_new_uri(World::get().world(), LILV_URI_AUDIO_PORT);
        LilvNode* atomClass = lilv_new_uri(World::get().world(), LV2_ATOM__AtomPort);
        LilvNode* inputClass = lilv_new_uri(World::get().world(), LILV_URI_INPUT_PORT);
        auto* in = reinterpret_cast<LV2_Atom_Sequence*>(atomIn_.data());
        in->atom.type = World::get().map().map(LV2_ATOM__Sequence);
        in->atom.size = sizeof(LV2_Atom_Sequence_Body);
        int inputs = 0;
        int outputs = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
            if (lilv_port_is_a(plugin, port, audioClass)) {
                const bool input = lilv_port_is_a(plugin, port, inputClass);
                // The inputs in port order: the main input's two, then the key's.
                const int buffer = input ? (inputs < 2 ? inputs : 2 + inputs) : 2 + outputs;
                (input ? inputs : outputs)++;
                lilv_instance_connect_port(instance_, i, audio_[static_cast<size_t>(buffer)].data());
            } else if (lilv_port_is_a(plugin, port, atomClass)) {
                lilv_instance_connect_port(instance_, i,
                                           lilv_port_is_a(plugin, port, inputClass) ? atomIn_.data() : atomOut_.data());
            } else {
                controls_[i] = std::isnan(defaults[i]) ? 0.0f : defaults[i];
                lilv_instance_connect_port(instance_, i, &controls_[i]);
            }
        }
        lilv_node_free(audioClass);
        lilv_node_free(atomClass);
        lilv_node_free(inputClass);
        lilv_instance_activate(instance_);
    }
    static LV2_State_Status store(LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type,
                                  uint32_t) {
        auto* property = static_cast<Property*>(handle);
        const auto* bytes = static_cast<const uint8_t*>(value);
        property->bytes.assign(bytes, bytes + size);
        property->type = type;
        property->key = key;
        return LV2_STATE_SUCCESS;
    }
    static const void* retrieve(LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) {
        const auto* property = static_cast<const Property*>(handle);
        if (!property || key != property->key) return nullptr;
        *size = property->bytes.size();
        *type = property->type;
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return property->bytes.data();
    }

    LilvInstance* instance_;
    std::vector<float> controls_;
    std::vector<float> audio_[6];
    LV2_URID chunkType_ = World::get().map().map(LV2_ATOM__Chunk);
    std::vector<uint64_t> atomIn_ = std::vector<uint64_t>(8192);  // 64 KiB, 8-byte aligned
    std::vector<uint64_t> atomOut_ = std::vector<uint64_t>(8192);
};

}  // namespace lv2test
