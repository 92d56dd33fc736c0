#include "framework/lv2/Lv2Ui.h"

#include "framework/Guarded.h"
#include "framework/graphics/EditorView.h"
#include "framework/graphics/x11/PollLoop.h"
#include "framework/graphics/x11/X11Window.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2_util.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace framework::lv2 {

namespace {

using Clock = std::chrono::steady_clock;

// The UI's descriptor carries the plug-in's info to instantiate, which gets only the descriptor.
struct UiDescriptorWithInfo {
    LV2UI_Descriptor descriptor;
    const PluginInfo* info;
};

// The host's ui:scaleFactor option, 0 when it gives none.
float scaleFactorFrom(const LV2_Feature* const* features) {
    const auto* options = static_cast<const LV2_Options_Option*>(lv2_features_data(features, LV2_OPTIONS__options));
    auto* map = static_cast<LV2_URID_Map*>(lv2_features_data(features, LV2_URID__map));
    if (!options || !map) return 0.0f;
    const LV2_URID scaleFactor = map->map(map->handle, LV2_UI__scaleFactor);
    const LV2_URID floatType = map->map(map->handle, LV2_ATOM__Float);
    for (const LV2_Options_Option* o = options; o->key != 0; ++o)
        if (o->key == scaleFactor && o->type == floatType && o->size == sizeof(float) && o->value)
            return *static_cast<const float*>(o->value);
    return 0.0f;
}

// The port of each parameter: the host's answer through ui:portMap when it offers it, else the
// index the Turtle data gives.
std::vector<uint32_t> parameterPorts(const PluginBase& plugin, PortLayout layout, const LV2UI_Port_Map* portMap) {
    std::vector<uint32_t> ports;
    for (int i = 0; i < plugin.NParams(); ++i) {
        const uint32_t mapped =
            portMap ? portMap->port_index(portMap->handle, portSymbol(plugin.GetParam(i).name()).c_str())
                    : LV2UI_INVALID_PORT_INDEX;
        ports.push_back(mapped != LV2UI_INVALID_PORT_INDEX ? mapped : layout.parameter(i));
    }
    return ports;
}

// The editor's edits, turned into port writes and touch gestures.
class PortWriter final : public HostEdits {
public:
    PortWriter(const std::vector<uint32_t>& ports, LV2UI_Write_Function write, LV2UI_Controller controller,
               const LV2UI_Touch* touch)
        : ports_(ports), write_(write), controller_(controller), touch_(touch) {}

    void beginEdit(int index) override { touch(index, true); }
    void performEdit(int index, double value) override {
        const auto port = static_cast<float>(value);
        write_(controller_, ports_[static_cast<size_t>(index)], sizeof port, 0, &port);
    }
    void endEdit(int index) override { touch(index, false); }

private:
    void touch(int index, bool grabbed) {
        if (touch_) touch_->touch(touch_->handle, ports_[static_cast<size_t>(index)], grabbed);
    }

    const std::vector<uint32_t>& ports_;
    LV2UI_Write_Function write_;
    LV2UI_Controller controller_;
    const LV2UI_Touch* touch_;
};

// How often, at most, the UI sends its settings to the DSP instance.
constexpr auto kSettingsInterval = std::chrono::milliseconds(200);

class UiInstance final : private ViewHost {
public:
    UiInstance(const PluginInfo& info, LV2UI_Write_Function write, LV2UI_Controller controller,
               const LV2_Feature* const* features)
        : info_(info), plugin_(info.create()), layout_(info.portLayout(plugin_->NParams())),
          parameterPorts_(parameterPorts(
              *plugin_, layout_, static_cast<const LV2UI_Port_Map*>(lv2_features_data(features, LV2_UI__portMap)))),
          hostResize_(static_cast<const LV2UI_Resize*>(lv2_features_data(features, LV2_UI__resize))),
          writer_(parameterPorts_, write, controller,
                  static_cast<const LV2UI_Touch*>(lv2_features_data(features, LV2_UI__touch))),
          write_(write), controller_(controller),
          portValues_(static_cast<size_t>(plugin_->NParams()), std::numeric_limits<float>::quiet_NaN()),
          outputValues_(info.initialOutputs()) {
        if (auto* map = static_cast<LV2_URID_Map*>(lv2_features_data(features, LV2_URID__map))) {
            chunkType_ = map->map(map->handle, LV2_ATOM__Chunk);
            eventTransfer_ = map->map(map->handle, LV2_ATOM__eventTransfer);
        }
        plugin_->SetHostEdits(&writer_);
        // Hosts size the UI through its parent window, and some keep that larger than asked.
        view_.FollowParentSize();
        if (const float scale = scaleFactorFrom(features); scale > 0.0f && std::isfinite(scale))
            view_.SetContentScale(scale);
    }
    ~UiInstance() override {
        view_.Close();
        plugin_->SetHostEdits(nullptr);
    }
    UiInstance(const UiInstance&) = delete;
    UiInstance& operator=(const UiInstance&) = delete;

    // Opens the editor in parent; the editor's window, or 0 when it cannot open.
    uintptr_t open(void* parent) {
        if (!view_.Open(parent, std::make_unique<X11Window>(loop_), loop_)) return 0;
        const EditorView::Size size = view_.ReportSize();
        if (hostResize_) hostResize_->ui_resize(hostResize_->handle, size.width, size.height);
        // Asks the DSP instance for its settings (an empty chunk); ours go out only after they came.
        sendState(nullptr, 0);
        return view_.NativeWindow();
    }

    void portEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
        if (!buffer) return;
        if (port == layout_.notify() && format != 0 && format == eventTransfer_) {
            receiveState(static_cast<const LV2_Atom*>(buffer), size);
            return;
        }
        if (format != 0 || size != sizeof(float)) return;
        const float value = *static_cast<const float*>(buffer);
        if (const auto found = std::find(parameterPorts_.begin(), parameterPorts_.end(), port);
            found != parameterPorts_.end()) {
            const int index = static_cast<int>(found - parameterPorts_.begin());
            portValues_[static_cast<size_t>(index)] = value;
            showPortValue(index);
        } else if (port == layout_.enabled()) {
            plugin_->SetHostBypass(value < 0.5f);
        } else if (port >= layout_.output(0) && port < layout_.control()) {
            outputValues_[port - layout_.output(0)] = value;
        }
    }

    int idle() {
        if (info_.showOutputs && plugin_->GetUI()) info_.showOutputs(*plugin_, outputValues_.data());
        loop_.Dispatch();
        sendSettingsWhenChanged();
        return 0;
    }

    // The host tells the UI its new size: the editor fits into it, whatever its shape.
    int resize(int width, int height) {
        if (width <= 0 || height <= 0) return 1;
        view_.SetHostSize(width, height);
        return 0;
    }

private:
    // The editor asks for a size: the host is told through ui:resize, and the view takes it.
    bool RequestHostResize(int width, int height) override {
        if (hostResize_) hostResize_->ui_resize(hostResize_->handle, width, height);
        view_.SetHostSize(width, height);
        return true;
    }

    void showPortValue(int index) {
        const float value = portValues_[static_cast<size_t>(index)];
        if (std::isnan(value)) return;
        plugin_->SetParamFromHost(index, static_cast<double>(value));
    }

    // The DSP instance's state: its settings become ours; the values stay those of the ports.
    void receiveState(const LV2_Atom* atom, uint32_t size) {
        if (size < sizeof(LV2_Atom) || atom->type != chunkType_ || atom->size == 0 ||
            atom->size > size - sizeof(LV2_Atom))
            return;
        if (!plugin_->ReadComponentState(ByteChunk(atom + 1, static_cast<int>(atom->size)))) return;
        for (int i = 0; i < plugin_->NParams(); ++i)
            showPortValue(i);
        settingsReceived_ = true;
        ByteChunk now;
        plugin_->WriteComponentState(now);
        sent_.assign(now.data(), now.data() + now.size());
    }

    // Our state goes to the DSP instance when it changed, at most every kSettingsInterval.
    void sendSettingsWhenChanged() {
        const auto now = Clock::now();
        if (!settingsReceived_ || now - lastSent_ < kSettingsInterval) return;
        ByteChunk state;
        if (!plugin_->WriteComponentState(state) || state.size() > static_cast<int>(kMaxExchangedState) ||
            std::equal(sent_.begin(), sent_.end(), state.data(), state.data() + state.size()))
            return;
        sendState(state.data(), static_cast<uint32_t>(state.size()));
        sent_.assign(state.data(), state.data() + state.size());
        lastSent_ = now;
    }

    void sendState(const uint8_t* bytes, uint32_t size) {
        if (chunkType_ == 0 || eventTransfer_ == 0) return;
        std::vector<uint8_t> message(sizeof(LV2_Atom) + size);
        const LV2_Atom header{size, chunkType_};
        std::memcpy(message.data(), &header, sizeof header);
        if (size > 0) std::memcpy(message.data() + sizeof header, bytes, size);
        write_(controller_, layout_.control(), static_cast<uint32_t>(message.size()), eventTransfer_, message.data());
    }

    const PluginInfo& info_;
    std::unique_ptr<PluginBase> plugin_;
    PortLayout layout_;
    std::vector<uint32_t> parameterPorts_;
    const LV2UI_Resize* hostResize_;
    PortWriter writer_;
    LV2UI_Write_Function write_;
    LV2UI_Controller controller_;
    // The view's registrations, served whenever the host calls idle.
    PollLoop loop_;
    EditorView view_{*plugin_, [plugin = plugin_.get()] { plugin->RunIdleTick(); }, *this};
    std::vector<float> portValues_;  // what the host last sent for each parameter, NaN before
    std::vector<float> outputValues_;
    LV2_URID chunkType_ = 0;
    LV2_URID eventTransfer_ = 0;
    bool settingsReceived_ = false;
    std::vector<uint8_t> sent_;
    Clock::time_point lastSent_{};
};

UiInstance* self(LV2UI_Handle handle) { return static_cast<UiInstance*>(handle); }

LV2UI_Handle instantiate(const LV2UI_Descriptor* descriptor, const char* /*pluginUri*/, const char* /*bundlePath*/,
                         LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                         const LV2_Feature* const* features) {
    const PluginInfo& info = *reinterpret_cast<const UiDescriptorWithInfo*>(descriptor)->info;
    void* parent = lv2_features_data(features, LV2_UI__parent);
    if (!parent || !write || !widget) return nullptr;
    return guarded(
        [&]() -> LV2UI_Handle {
            auto instance = std::make_unique<UiInstance>(info, write, controller, features);
            const uintptr_t window = instance->open(parent);
            if (window == 0) return nullptr;
            *widget = reinterpret_cast<LV2UI_Widget>(window);
            return instance.release();
        },
        nullptr);
}

// The host calls in through C, which no exception may cross: an event or idle call that throws is
// dropped (the next one runs as usual), and a resize that throws is refused.
const void* extensionData(const char* uri) {
    static const LV2UI_Idle_Interface idle{
        [](LV2UI_Handle handle) { return guarded([&] { return self(handle)->idle(); }, 0); }};
    static const LV2UI_Resize resize{nullptr, [](LV2UI_Feature_Handle handle, int width, int height) {
                                         return guarded([&] { return self(handle)->resize(width, height); }, 1);
                                     }};
    if (std::strcmp(uri, LV2_UI__idleInterface) == 0) return &idle;
    if (std::strcmp(uri, LV2_UI__resize) == 0) return &resize;
    return nullptr;
}

}  // namespace

const LV2UI_Descriptor* uiDescriptorFor(const PluginInfo& info) {
    static const std::string uri = info.uiUri();
    static UiDescriptorWithInfo descriptor{
        LV2UI_Descriptor{
            uri.c_str(),
            instantiate,
            [](LV2UI_Handle handle) { delete self(handle); },
            [](LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
                guarded([&] { self(handle)->portEvent(port, size, format, buffer); });
            },
            extensionData,
        },
        &info};
    return &descriptor.descriptor;
}

}  // namespace framework::lv2
