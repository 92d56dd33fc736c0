/*
 * Loads an LV2 plug-in through lilv for benchmarking, or, when built without lilv, reports why it
 * cannot. State owns the lilv world and instance, plus every buffer a port is connected to. These
 * buffers must not move while the instance lives, which is why each is sized once in load() and
 * never resized. load() instantiates and wires every port, and returns null with a reason on any
 * failure. run() reconnects the first two audio inputs and outputs to the caller's buffers on each
 * block and runs one block.
 */
#include "bench/Lv2Peer.h"

#ifdef ORVALLINE_HAVE_LILV

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

// Everything the plug-in holds a pointer to is kept here, behind a stable heap address.
struct Lv2Peer::State {
    std::vector<std::string> uris;
    // The handle is this State, so mapUri can reach the uri table.
    LV2_URID_Map map{this, &State::mapUri};
    // The options point at this field, so it has to live as long as the instance.
    std::int32_t maxBlock = 0;
    // Two block-length options followed by an all-zero entry that ends the list.
    std::array<LV2_Options_Option, 3> options{};
    LV2_Feature mapFeature{LV2_URID__map, &map};
    LV2_Feature optionsFeature{LV2_OPTIONS__options, options.data()};
    LV2_Feature boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    LilvWorld* world = nullptr;
    LilvInstance* instance = nullptr;
    std::vector<float> controls;
    // Each atom buffer is stored as 64-bit words so that it is 8-byte aligned, which atom
    // structures need.
    std::vector<std::vector<std::uint64_t>> atoms;  // 8-byte aligned atom buffers
    // The output atom ports, whose capacity has to be restored before each run.
    std::vector<std::uint32_t> atomOutputs;
    std::vector<std::uint32_t> audioInputs;
    std::vector<std::uint32_t> audioOutputs;
    // A single maxBlock-sized buffer shared by every unused port, and by the audio ports until
    // run() connects real buffers.
    std::vector<float> spare;  // unused audio or CV ports

    // Looks up the uri with a linear search, so the same uri always gets the same id. Ids are the
    // index plus 1, so the first uri mapped gets 1 and 0 is never returned.
    static LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri) {
        auto* state = static_cast<State*>(handle);
        for (std::size_t i = 0; i < state->uris.size(); ++i)
            if (state->uris[i] == uri) return static_cast<LV2_URID>(i + 1);
        state->uris.emplace_back(uri);
        return static_cast<LV2_URID>(state->uris.size());
    }

    // The instance is deactivated and freed before the world that created it.
    ~State() {
        if (instance) {
            lilv_instance_deactivate(instance);
            lilv_instance_free(instance);
        }
        if (world) lilv_world_free(world);
    }
};

std::unique_ptr<Lv2Peer> Lv2Peer::load(const std::string& uri, double sampleRate, int maxBlock, std::string& why,
                                       const std::string& bundle, const ControlValues& controls) {
    auto s = std::make_unique<State>();
    s->world = lilv_world_new();
    lilv_world_load_all(s->world);
    if (!bundle.empty()) {
        // Makes sure the folder ends in a slash, so "/x/bundle" becomes "/x/bundle/".
        const std::string folder = bundle.back() == '/' ? bundle : bundle + "/";
        LilvNode* bundleNode = lilv_new_file_uri(s->world, nullptr, folder.c_str());
        lilv_world_load_bundle(s->world, bundleNode);
        lilv_node_free(bundleNode);
    }
    LilvNode* uriNode = lilv_new_uri(s->world, uri.c_str());
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(s->world), uriNode);
    lilv_node_free(uriNode);
    if (!plugin) {
        why = uri + " is not installed";
        return nullptr;
    }

    // Mapping the ids here adds their uris to the table before instantiation.
    const LV2_URID intType = s->map.map(s->map.handle, LV2_ATOM__Int);
    s->maxBlock = maxBlock;
    // The minimum and maximum block length both point at maxBlock, so the plug-in is told every
    // block has that length.
    s->options[0] = {LV2_OPTIONS_INSTANCE, 0,       s->map.map(s->map.handle, LV2_BUF_SIZE__maxBlockLength),
                     sizeof(std::int32_t), intType, &s->maxBlock};
    s->options[1] = {LV2_OPTIONS_INSTANCE, 0,       s->map.map(s->map.handle, LV2_BUF_SIZE__minBlockLength),
                     sizeof(std::int32_t), intType, &s->maxBlock};
    s->options[2] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    // Features are passed as an array that ends in null.
    const LV2_Feature* features[] = {&s->mapFeature, &s->optionsFeature, &s->boundedFeature, nullptr};
    s->instance = lilv_plugin_instantiate(plugin, sampleRate, features);
    if (!s->instance) {
        why = uri + " refused to start";
        return nullptr;
    }

    const std::uint32_t ports = lilv_plugin_get_num_ports(plugin);
    std::vector<float> defaults(ports);
    // Asks only for defaults, passing null for the minima and maxima; a port with no default comes
    // back as NaN.
    lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
    // Sized once to the port count so that &controls[i] stays valid for the life of the instance.
    s->controls.assign(ports, 0.0f);
    s->atoms.resize(ports);
    s->spare.assign(static_cast<std::size_t>(maxBlock), 0.0f);
    LilvNode* audio = lilv_new_uri(s->world, LV2_CORE__AudioPort);
    LilvNode* control = lilv_new_uri(s->world, LV2_CORE__ControlPort);
    LilvNode* atom = lilv_new_uri(s->world, LV2_ATOM__AtomPort);
    LilvNode* input = lilv_new_uri(s->world, LV2_CORE__InputPort);
    const LV2_URID sequenceType = s->map.map(s->map.handle, LV2_ATOM__Sequence);
    for (std::uint32_t i = 0; i < ports; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        const bool isInput = lilv_port_is_a(plugin, port, input);
        if (lilv_port_is_a(plugin, port, control)) {
            // A NaN default is replaced by 0.
            s->controls[i] = std::isnan(defaults[i]) ? 0.0f : defaults[i];
            lilv_instance_connect_port(s->instance, i, &s->controls[i]);
        } else if (lilv_port_is_a(plugin, port, audio)) {
            (isInput ? s->audioInputs : s->audioOutputs).push_back(i);
            lilv_instance_connect_port(s->instance, i, s->spare.data());
        } else if (lilv_port_is_a(plugin, port, atom)) {
            // 1024 words is 8192 bytes. The header is set to an empty sequence, whose size is just
            // the body.
            s->atoms[i].assign(1024, 0);
            auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(s->atoms[i].data());
            sequence->atom.type = sequenceType;
            sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
            if (!isInput) s->atomOutputs.push_back(i);
            lilv_instance_connect_port(s->instance, i, sequence);
        } else {
            lilv_instance_connect_port(s->instance, i, s->spare.data());
        }
    }
    // Each node created for the port type checks is freed once wiring is done.
    for (LilvNode* node : {audio, control, atom, input})
        lilv_node_free(node);
    // Applies overrides by port symbol after the defaults are written. A single unknown symbol
    // makes the whole load fail.
    for (const auto& [symbol, value] : controls) {
        LilvNode* symbolNode = lilv_new_string(s->world, symbol.c_str());
        const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, symbolNode);
        lilv_node_free(symbolNode);
        if (!port) {
            why = uri + " has no port \"" + symbol + "\"";
            return nullptr;
        }
        // Writes into the value that is already connected, so the plug-in reads it on the next
        // run.
        s->controls[lilv_port_get_index(plugin, port)] = value;
    }
    // Only the first two audio inputs and outputs are used by run().
    if (s->audioInputs.size() < 2 || s->audioOutputs.size() < 2) {
        why = uri + " is not stereo";
        return nullptr;
    }
    lilv_instance_activate(s->instance);
    return std::unique_ptr<Lv2Peer>(new Lv2Peer(std::move(s)));
}

// Reconnects the audio ports on every block, because the caller's buffers may change between
// calls.
void Lv2Peer::run(const float* const* inputs, float* const* outputs, int frames) {
    State& s = *state_;
    for (int c = 0; c < 2; ++c) {
        lilv_instance_connect_port(s.instance, s.audioInputs[c], const_cast<float*>(inputs[c]));
        lilv_instance_connect_port(s.instance, s.audioOutputs[c], outputs[c]);
    }
    // The plug-in may have shrunk each output sequence during the previous run, so its size is
    // reset to full capacity: 8192 − 8 = 8184 bytes.
    for (std::uint32_t i : s.atomOutputs)
        reinterpret_cast<LV2_Atom*>(s.atoms[i].data())->size =
            static_cast<std::uint32_t>(s.atoms[i].size() * sizeof(std::uint64_t) - sizeof(LV2_Atom));
    lilv_instance_run(s.instance, static_cast<std::uint32_t>(frames));
}

#else

// Left empty, so that the unique_ptr<State> member still has a complete type.
struct Lv2Peer::State {};

// Always fails without lilv, with the reason filled in.
std::unique_ptr<Lv2Peer> Lv2Peer::load(const std::string&, double, int, std::string& why, const std::string&,
                                       const ControlValues&) {
    why = "this benchmark was built without lilv";
    return nullptr;
}

void Lv2Peer::run(const float* const*, float* const*, int) {}

#endif

// Private, so load() is the only way to make a peer.
Lv2Peer::Lv2Peer(std::unique_ptr<State> state) : state_(std::move(state)) {}
Lv2Peer::~Lv2Peer() = default;
