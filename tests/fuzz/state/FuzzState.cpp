// Feeds arbitrary bytes to the instance's state reader as a host restoring a project would (the
// component state: the state chunk and the host-bypass flag). Whatever the bytes, every parameter
// must stay finite and in range; a refused state changes nothing; a state read in the framework
// format was exactly that format, every value in range; a state that reads must write back to a
// chunk that reads again to the same values and name. The same bytes go through the CLAP module's
// state extension, read in pieces whose size the first byte picks: it must take or refuse them as
// the reader does, and save what the reader's instance writes.

#include "clap/extensions.h"
#include "core/Orvalline.h"
#include "product/Parameters.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" const clap::clap_plugin_entry_t clap_entry;

using enum product::ParamIndex;

namespace {

// The instances' files stay in a folder of their own, removed at exit, where update checks are off.
const testsupport::TempFolder& dataFolder() {
    static const testsupport::TempFolder folder(testsupport::TempFolder::UpdateChecks::Off);
    return folder;
}

// The state chunk's magic as it is stored.
constexpr std::uint8_t kMagicBytes[4] = {0x31, 0x53, 0x53, 0x4C};

core::Orvalline& instance() {
    dataFolder();
    static core::Orvalline plugin{core::Orvalline::UpdateWorkerStart::Off};
    return plugin;
}

// The CLAP module's plug-in, as a host that offers no extensions creates it.
const clap::clap_plugin_t& clapInstance() {
    dataFolder();
    static const clap::clap_host_t host{
        clap::CLAP_VERSION, nullptr, "fuzz", "", "", "", nullptr, nullptr, nullptr, nullptr};
    static const clap::clap_plugin_t* plugin = [] {
        const auto* factory =
            static_cast<const clap::clap_plugin_factory_t*>(clap_entry.get_factory(clap::CLAP_PLUGIN_FACTORY_ID));
        const clap::clap_plugin_t* created =
            factory->create_plugin(factory, &host, factory->get_plugin_descriptor(factory, 0)->id);
        if (!created || !created->init(created)) std::abort();
        return created;
    }();
    return *plugin;
}

const clap::clap_plugin_state_t& clapState() {
    static const auto* state = static_cast<const clap::clap_plugin_state_t*>(
        clapInstance().get_extension(&clapInstance(), clap::CLAP_EXT_STATE));
    if (!state) std::abort();
    return *state;
}

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t piece;
};

bool loadThroughClap(const std::uint8_t* data, std::size_t size) {
    Reader reader{data, size, size > 0 ? std::size_t{data[0]} % 64 + 1 : 1};
    const clap::clap_istream_t stream{&reader, [](const clap::clap_istream_t* s, void* buffer, std::uint64_t wanted) {
                                          auto& r = *static_cast<Reader*>(s->ctx);
                                          const std::size_t count = std::min({r.size, r.piece, std::size_t(wanted)});
                                          std::copy_n(r.data, count, static_cast<std::uint8_t*>(buffer));
                                          r.data += count;
                                          r.size -= count;
                                          return static_cast<std::int64_t>(count);
                                      }};
    return clapState().load(&clapInstance(), &stream);
}

std::vector<std::uint8_t> saveThroughClap() {
    std::vector<std::uint8_t> bytes;
    const clap::clap_ostream_t stream{&bytes,
                                      [](const clap::clap_ostream_t* s, const void* buffer, std::uint64_t size) {
                                          auto& out = *static_cast<std::vector<std::uint8_t>*>(s->ctx);
                                          const auto* first = static_cast<const std::uint8_t*>(buffer);
                                          out.insert(out.end(), first, first + size);
                                          return static_cast<std::int64_t>(size);
                                      }};
    if (!clapState().save(&clapInstance(), &stream)) std::abort();
    return bytes;
}

void checkParametersInRange(const core::Orvalline& plugin) {
    for (int i = 0; i < plugin.NParams(); ++i) {
        const framework::Parameter& param = plugin.GetParam(i);
        const double value = param.value();
        if (!std::isfinite(value) || value < param.minimum() || value > param.maximum()) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    core::Orvalline& plugin = instance();
    const framework::ByteChunk state(data, static_cast<int>(size));
    framework::ByteChunk before;
    if (!plugin.WriteComponentState(before)) std::abort();
    const bool restored = plugin.ReadComponentState(state);
    checkParametersInRange(plugin);
    // Both instances saw the same states since they were made, so they hold the same one.
    if (loadThroughClap(data, size) != restored) std::abort();
    framework::ByteChunk current;
    if (!plugin.WriteComponentState(current)) std::abort();
    const std::vector<std::uint8_t> fromClap = saveThroughClap();
    if (fromClap.size() != static_cast<std::size_t>(current.size()) ||
        !std::equal(fromClap.begin(), fromClap.end(), current.data()))
        std::abort();
    if (!restored) {
        // A refused state changes nothing.
        framework::ByteChunk after;
        if (!plugin.WriteComponentState(after) || after.size() != before.size() ||
            !std::equal(after.data(), after.data() + after.size(), before.data()))
            std::abort();
        return 0;
    }

    // A blob without the chunk's magic was read in the framework format: it must have been exactly
    // the values and the flag, each value finite and in range, the flag 0 or 1. It holds every
    // parameter's value, or those of the parameters before "Key", which earlier versions wrote.
    if (size < 4 || !std::equal(data, data + 4, kMagicBytes)) {
        if (size < 4 || (size - 4) % 8 != 0) std::abort();
        const std::size_t count = (size - 4) / 8;
        if (count < static_cast<std::size_t>(product::kKey) || count > static_cast<std::size_t>(plugin.NParams()))
            std::abort();
        const std::size_t valuesBytes = 8 * count;
        for (int i = 0; i < static_cast<int>(count); ++i) {
            double value = 0.0;
            std::memcpy(&value, data + 8 * i, sizeof value);
            const framework::Parameter& param = plugin.GetParam(i);
            if (!std::isfinite(value) || value < param.minimum() || value > param.maximum()) std::abort();
        }
        std::int32_t flag = 0;
        std::memcpy(&flag, data + valuesBytes, sizeof flag);
        if (flag != 0 && flag != 1) std::abort();
    }

    std::vector<double> values;
    for (int i = 0; i < plugin.NParams(); ++i)
        values.push_back(plugin.GetParam(i).value());
    const std::string name = plugin.presets().currentPresetName();

    framework::ByteChunk written;
    if (!plugin.SerializeState(written)) std::abort();
    if (plugin.UnserializeState(written, 0) != written.size() - 4) std::abort();
    for (int i = 0; i < plugin.NParams(); ++i)
        if (plugin.GetParam(i).value() != values[static_cast<std::size_t>(i)]) std::abort();
    if (plugin.presets().currentPresetName() != name) std::abort();
    return 0;
}
