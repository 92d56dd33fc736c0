// Feeds arbitrary bytes to the instance's state reader as a host restoring a project would (the
// component state: the state chunk and the host-bypass flag). Whatever the bytes, every parameter
// must stay finite and in range; a state that reads must write back to a chunk that reads again
// to the same values and name.

#include "core/Orvalline.h"
#include "product/Parameters.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using enum product::ParamIndex;

namespace {

core::Orvalline& instance() {
    // The instance's files stay in a folder of their own, removed at exit.
    static const testsupport::TempFolder dataFolder;
    static core::Orvalline plugin{core::Orvalline::UpdateWorkerStart::Off};
    return plugin;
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
