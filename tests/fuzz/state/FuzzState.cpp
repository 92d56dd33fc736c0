// Feeds arbitrary bytes to the instance's state reader as a host restoring a project would (the
// component state: the state chunk and the host-bypass flag). Whatever the bytes, every parameter
// must stay finite and in range; a state that reads must write back to a chunk that reads again
// to the same values and name.

#include "core/Orvalline.h"
#include "platform/Files.h"
#include "product/Parameters.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

using enum product::ParamIndex;

namespace {

std::filesystem::path dataFolder;

core::Orvalline& instance() {
    static core::Orvalline* const plugin = [] {
        // The instance's files stay in a folder of their own, and the update check stays off.
        char folder[] = "/tmp/orvalline-fuzz-state-XXXXXX";
        if (::mkdtemp(folder) == nullptr) std::abort();
        dataFolder = folder;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(dataFolder, ignored);
        });
        ::setenv("XDG_DATA_HOME", folder, 1);
        platform::writeFileAtomically(platform::makerDataFolder() / "updates-off", "off\n");
        return new core::Orvalline();
    }();
    return *plugin;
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
    if (!restored) {
        // A refused state changes nothing.
        framework::ByteChunk after;
        if (!plugin.WriteComponentState(after) || after.size() != before.size() ||
            !std::equal(after.data(), after.data() + after.size(), before.data()))
            std::abort();
        return 0;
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
