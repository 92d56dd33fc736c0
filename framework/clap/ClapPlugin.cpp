#include "framework/clap/ClapPlugin.h"

#include "clap/events.h"
#include "clap/extensions.h"
#include "clap/gui.h"
#include "clap/plugin.h"
#include "framework/Guarded.h"
#include "framework/SpscQueue.h"
#include "framework/Text.h"
#include "framework/clap/ClapEditor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace framework::clap {

namespace abi = ::clap;

namespace {

constexpr double kLowestSampleRate = 8000.0;
constexpr double kHighestSampleRate = 768000.0;
constexpr uint32_t kIdleTickMs = 20;
constexpr std::array<const char*, 2> kHostBypassTexts = {"off", "on"};

// Debug builds check the thread rules where the host can tell its threads apart: a call on a
// thread the host says is the wrong one is refused (it does nothing and reports failure).
#ifndef NDEBUG
constexpr bool kCheckThreads = true;
#else
constexpr bool kCheckThreads = false;
#endif

// The accepted port layouts, offered as audio-port configurations: the plug-in's ID is the index.
struct PortLayout {
    const char* name;
    uint32_t channels;
    const char* portType;
};
constexpr std::array<PortLayout, 2> kPortLayouts = {
    {{"Stereo", 2, abi::CLAP_PORT_STEREO}, {"Mono", 1, abi::CLAP_PORT_MONO}}};
// The port IDs: the main input 0, the output 1, the key input 2.
constexpr abi::clap_id kKeyPortId = 2;

template <class Extension>
const Extension* hostExtension(const abi::clap_host_t* host, const char* id) {
    return host && host->get_extension ? static_cast<const Extension*>(host->get_extension(host, id)) : nullptr;
}

// An edit made in the editor, on its way to the host.
struct Edit {
    uint16_t type = abi::CLAP_EVENT_PARAM_VALUE;  // or a gesture's begin or end
    abi::clap_id id = 0;
    double value = 0.0;
};

// One plug-in instance behind the CLAP C interface. The main-thread calls are the host's [UI
// thread]; process, start/stop_processing, reset and, while active, params.flush are the
// [audio thread], and never allocate, lock or wait.
class Instance final : private HostEdits {
public:
    Instance(const abi::clap_plugin_descriptor_t* descriptor, const abi::clap_host_t* host,
             std::unique_ptr<PluginBase> plugin)
        : host_(host), plugin_(std::move(plugin)) {
        plugin_->SetHostEdits(this);
        clap_.desc = descriptor;
        clap_.plugin_data = this;
        // The host calls in through C, which no exception may cross: every entry point that can
        // throw (allocate, or call into the plug-in or the editor) is guarded, and a failure is
        // reported as the call failing.
        clap_.init = [](const abi::clap_plugin_t* p) { return guarded([&] { return self(p).init(); }, false); };
        clap_.destroy = [](const abi::clap_plugin_t* p) { self(p).destroy(); };
        clap_.activate = [](const abi::clap_plugin_t* p, double rate, uint32_t minFrames, uint32_t maxFrames) {
            return guarded([&] { return self(p).activate(rate, minFrames, maxFrames); }, false);
        };
        clap_.deactivate = [](const abi::clap_plugin_t* p) { self(p).deactivate(); };
        clap_.start_processing = [](const abi::clap_plugin_t* p) { return self(p).startProcessing(); };
        clap_.stop_processing = [](const abi::clap_plugin_t*) {};
        clap_.reset = [](const abi::clap_plugin_t* p) { self(p).reset(); };
        clap_.process = [](const abi::clap_plugin_t* p, const abi::clap_process_t* process) {
            return guarded([&] { return self(p).process(process); }, abi::CLAP_PROCESS_ERROR);
        };
        clap_.get_extension = [](const abi::clap_plugin_t* p, const char* id) { return self(p).extension(id); };
        clap_.on_main_thread = [](const abi::clap_plugin_t*) {};
    }

    ~Instance() { plugin_->SetHostEdits(nullptr); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    const abi::clap_plugin_t* clap() const { return &clap_; }

private:
    static Instance& self(const abi::clap_plugin_t* plugin) { return *static_cast<Instance*>(plugin->plugin_data); }

    // ---- Thread rules, where the host can tell
    bool onMainThread() const { return !kCheckThreads || !threadCheck_ || threadCheck_->is_main_thread(host_); }
    bool onAudioThread() const { return !kCheckThreads || !threadCheck_ || threadCheck_->is_audio_thread(host_); }

    // ---- The plug-in table [main thread]
    bool init() {
        // A host may offer nothing at all (a scan's throwaway instance): every extension is optional.
        threadCheck_ = hostExtension<abi::clap_host_thread_check_t>(host_, abi::CLAP_EXT_THREAD_CHECK);
        if (!onMainThread()) return false;
        hostParams_ = hostExtension<abi::clap_host_params_t>(host_, abi::CLAP_EXT_PARAMS);
        hostTimers_ = hostExtension<abi::clap_host_timer_support_t>(host_, abi::CLAP_EXT_TIMER_SUPPORT);
        hostGui_ = hostExtension<abi::clap_host_gui_t>(host_, abi::CLAP_EXT_GUI);
        loop_ = std::make_unique<HostEventLoop>(
            host_, hostTimers_,
            hostExtension<abi::clap_host_posix_fd_support_t>(host_, abi::CLAP_EXT_POSIX_FD_SUPPORT));
        // The idle tick (meters, preset bookkeeping, the editor) runs on the host's main-thread
        // timer, so the instance needs no thread for it.
        if (hostTimers_ && hostTimers_->register_timer && hostTimers_->register_timer(host_, kIdleTickMs, &idleTimer_))
            idleTimerRegistered_ = true;
        return true;
    }

    void destroy() {
        editor_.reset();
        if (idleTimerRegistered_ && hostTimers_->unregister_timer) hostTimers_->unregister_timer(host_, idleTimer_);
        delete this;
    }

    bool activate(double sampleRate, uint32_t /*minFrames*/, uint32_t maxFrames) {
        if (!onMainThread() || active_) return false;
        if (!std::isfinite(sampleRate) || sampleRate < kLowestSampleRate || sampleRate > kHighestSampleRate ||
            maxFrames < 1 || maxFrames > static_cast<uint32_t>(PluginBase::kMaxBlockSize))
            return false;
        plugin_->SetupProcessing(sampleRate, static_cast<int>(maxFrames));
        active_ = true;
        return true;
    }

    void deactivate() {
        if (!onMainThread()) return;
        active_ = false;
    }

    // [audio thread]
    bool startProcessing() const { return active_ && onAudioThread(); }

    void reset() {
        if (onAudioThread()) plugin_->SetProcessing(false);
    }

    // [audio thread] Events are applied at the start of the block, the last of each parameter
    // winning, as for every format; then the block runs whole.
    int32_t process(const abi::clap_process_t* process) {
        if (!process || !active_ || !onAudioThread()) return abi::CLAP_PROCESS_ERROR;
        applyEvents(process->in_events);
        sendEdits(process->out_events);
        const int frames = static_cast<int>(std::min<uint32_t>(process->frames_count, INT32_MAX));
        const abi::clap_audio_buffer_t* input = process->audio_inputs_count > 0 ? process->audio_inputs : nullptr;
        const abi::clap_audio_buffer_t* output = process->audio_outputs_count > 0 ? process->audio_outputs : nullptr;
        const abi::clap_audio_buffer_t* key = process->audio_inputs_count > 1 ? process->audio_inputs + 1 : nullptr;
        if (!output) return abi::CLAP_PROCESS_CONTINUE;
        const int outputChannels = static_cast<int>(output->channel_count);
        int inputChannels = input ? static_cast<int>(input->channel_count) : 0;
        int keyChannels = key ? static_cast<int>(std::min<uint32_t>(key->channel_count, 2)) : 0;
        if (output->data64) {
            double* const* in = input ? input->data64 : nullptr;
            const double* const* keyed = key ? key->data64 : nullptr;
            if (!in) inputChannels = 0;
            if (!keyed) keyChannels = 0;
            plugin_->ProcessHostBlock(in, inputChannels, output->data64, outputChannels, frames, keyed, keyChannels);
        } else if (output->data32) {
            const float* const* in = input ? input->data32 : nullptr;
            const float* const* keyed = key ? key->data32 : nullptr;
            if (!in) inputChannels = 0;
            if (!keyed) keyChannels = 0;
            plugin_->ProcessHostBlock(in, inputChannels, output->data32, outputChannels, frames, keyed, keyChannels);
        } else {
            return abi::CLAP_PROCESS_ERROR;
        }
        return abi::CLAP_PROCESS_CONTINUE;
    }

    // [audio thread, or main thread while inactive]
    void applyEvents(const abi::clap_input_events_t* events) {
        if (!events || !events->size || !events->get) return;
        const uint32_t count = events->size(events);
        for (uint32_t i = 0; i < count; ++i) {
            const abi::clap_event_header_t* header = events->get(events, i);
            if (!header || header->space_id != abi::CLAP_CORE_EVENT_SPACE_ID) continue;
            if (header->type == abi::CLAP_EVENT_PARAM_VALUE && header->size >= sizeof(abi::clap_event_param_value_t)) {
                const auto* event = reinterpret_cast<const abi::clap_event_param_value_t*>(header);
                applyValue(event->param_id, event->value);
            } else if (header->type == abi::CLAP_EVENT_PARAM_MOD &&
                       header->size >= sizeof(abi::clap_event_param_mod_t)) {
                const auto* event = reinterpret_cast<const abi::clap_event_param_mod_t*>(header);
                applyModulation(event->param_id, event->amount);
            }
        }
    }

    // Values take the audio thread's path also from a flush on the main thread: the editor shows
    // them at the next idle tick.
    void applyValue(abi::clap_id id, double value) {
        if (!std::isfinite(value)) return;
        if (id == kHostBypassParamId)
            plugin_->SetHostBypass(value > 0.5);
        else if (isParameter(id))
            plugin_->SetParamFromProcessor(static_cast<int>(id), value);
    }

    void applyModulation(abi::clap_id id, double amount) {
        if (!isParameter(id) || !plugin_->GetParam(static_cast<int>(id)).isContinuous()) return;
        plugin_->GetParam(static_cast<int>(id)).setModulation(std::isfinite(amount) ? amount : 0.0);
    }

    bool isParameter(abi::clap_id id) const { return id < static_cast<abi::clap_id>(plugin_->NParams()); }

    const void* extension(const char* id) {
        if (!id) return nullptr;
        const std::string_view wanted(id);
        if (wanted == abi::CLAP_EXT_AUDIO_PORTS) return &kAudioPorts;
        if (wanted == abi::CLAP_EXT_AUDIO_PORTS_CONFIG) return &kAudioPortsConfig;
        if (wanted == abi::CLAP_EXT_PARAMS) return &kParams;
        if (wanted == abi::CLAP_EXT_STATE) return &kState;
        if (wanted == abi::CLAP_EXT_LATENCY) return &kLatency;
        if (wanted == abi::CLAP_EXT_TAIL) return &kTail;
        if (wanted == abi::CLAP_EXT_RENDER) return &kRender;
        if (wanted == abi::CLAP_EXT_TIMER_SUPPORT) return &kTimerSupport;
        if (wanted == abi::CLAP_EXT_POSIX_FD_SUPPORT) return &kPosixFdSupport;
        if (wanted == abi::CLAP_EXT_GUI) return &kGui;
        return nullptr;
    }

    // ---- Audio ports [main thread]
    // The main input and output, and where the plug-in has one, the key input: a second, stereo
    // input port that is not the main one.
    uint32_t inputPortCount() const { return plugin_->GetConfig().keyInput ? 2 : 1; }
    uint32_t portCount(bool isInput) const {
        if (!onMainThread()) return 0;
        return isInput ? inputPortCount() : 1;
    }

    bool portInfo(uint32_t index, bool isInput, abi::clap_audio_port_info_t* info) const {
        if (!info || index >= portCount(isInput)) return false;
        if (index == 1) {
            info->id = kKeyPortId;
            copyToField("Sidechain", info->name, abi::CLAP_NAME_SIZE);
            info->flags = abi::CLAP_AUDIO_PORT_SUPPORTS_64BITS | abi::CLAP_AUDIO_PORT_PREFERS_64BITS |
                          abi::CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE;
            info->channel_count = 2;
            info->port_type = abi::CLAP_PORT_STEREO;
            info->in_place_pair = abi::CLAP_INVALID_ID;
            return true;
        }
        const PortLayout& layout = kPortLayouts[layout_];
        info->id = isInput ? 0 : 1;
        copyToField(isInput ? "Input" : "Output", info->name, abi::CLAP_NAME_SIZE);
        // The plug-in computes in 64 bits; both ports must share one sample size.
        info->flags = abi::CLAP_AUDIO_PORT_IS_MAIN | abi::CLAP_AUDIO_PORT_SUPPORTS_64BITS |
                      abi::CLAP_AUDIO_PORT_PREFERS_64BITS | abi::CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE;
        info->channel_count = layout.channels;
        info->port_type = layout.portType;
        info->in_place_pair = abi::CLAP_INVALID_ID;
        return true;
    }

    uint32_t layoutCount() const { return onMainThread() ? static_cast<uint32_t>(kPortLayouts.size()) : 0; }

    bool layoutInfo(uint32_t index, abi::clap_audio_ports_config_t* config) const {
        if (!config || index >= kPortLayouts.size() || !onMainThread()) return false;
        const PortLayout& layout = kPortLayouts[index];
        config->id = index;
        copyToField(layout.name, config->name, abi::CLAP_NAME_SIZE);
        config->input_port_count = inputPortCount();
        config->output_port_count = 1;
        config->has_main_input = true;
        config->main_input_channel_count = layout.channels;
        config->main_input_port_type = layout.portType;
        config->has_main_output = true;
        config->main_output_channel_count = layout.channels;
        config->main_output_port_type = layout.portType;
        return true;
    }

    bool selectLayout(abi::clap_id id) {
        if (id >= kPortLayouts.size() || active_ || !onMainThread()) return false;
        layout_ = id;
        return true;
    }

    // ---- Parameters: the plug-in's own with their indices as IDs, then the host's bypass
    uint32_t paramCount() const { return onMainThread() ? static_cast<uint32_t>(plugin_->NParams()) + 1 : 0; }

    bool paramInfo(uint32_t index, abi::clap_param_info_t* info) const {
        if (!info || index >= static_cast<uint32_t>(plugin_->NParams()) + 1 || !onMainThread()) return false;
        std::memset(info, 0, sizeof *info);
        if (index == static_cast<uint32_t>(plugin_->NParams())) {
            info->id = kHostBypassParamId;
            info->flags = abi::CLAP_PARAM_IS_BYPASS | abi::CLAP_PARAM_IS_STEPPED | abi::CLAP_PARAM_IS_AUTOMATABLE;
            copyToField(kHostBypassTitle, info->name, abi::CLAP_NAME_SIZE);
            info->max_value = 1.0;
            return true;
        }
        const Parameter& param = plugin_->GetParam(static_cast<int>(index));
        info->id = index;
        info->flags = abi::CLAP_PARAM_IS_AUTOMATABLE;
        if (param.isContinuous())
            info->flags |= abi::CLAP_PARAM_IS_MODULATABLE;
        else
            info->flags |= abi::CLAP_PARAM_IS_STEPPED;
        if (param.kind() == Parameter::Kind::Enumeration) info->flags |= abi::CLAP_PARAM_IS_ENUM;
        copyToField(param.name(), info->name, abi::CLAP_NAME_SIZE);
        info->min_value = param.minimum();
        info->max_value = param.maximum();
        info->default_value = param.defaultValue();
        return true;
    }

    // The automated value, without any modulation.
    bool paramValue(abi::clap_id id, double* value) const {
        if (!value || !onMainThread()) return false;
        if (id == kHostBypassParamId) {
            *value = plugin_->GetHostBypass() ? 1.0 : 0.0;
            return true;
        }
        if (!isParameter(id)) return false;
        *value = plugin_->GetParam(static_cast<int>(id)).value();
        return true;
    }

    // The display text with the unit label, which text_to_value reads back.
    bool valueToText(abi::clap_id id, double value, char* text, uint32_t capacity) const {
        if (!text || capacity == 0 || !onMainThread()) return false;
        std::string shown;
        if (id == kHostBypassParamId) {
            shown = kHostBypassTexts[value > 0.5 ? 1 : 0];
        } else if (isParameter(id)) {
            const Parameter& param = plugin_->GetParam(static_cast<int>(id));
            shown = param.displayText(param.constrain(value));
            if (!param.label().empty()) shown += " " + param.label();
        } else {
            return false;
        }
        copyToField(shown, text, static_cast<int>(std::min<uint32_t>(capacity, INT32_MAX)));
        return true;
    }

    bool textToValue(abi::clap_id id, const char* text, double* value) const {
        if (!text || !value || !onMainThread()) return false;
        if (id == kHostBypassParamId) {
            for (size_t i = 0; i < kHostBypassTexts.size(); ++i)
                if (std::strcmp(text, kHostBypassTexts[i]) == 0) {
                    *value = static_cast<double>(i);
                    return true;
                }
            return false;
        }
        if (!isParameter(id)) return false;
        const std::optional<double> parsed = plugin_->GetParam(static_cast<int>(id)).fromText(text);
        if (!parsed) return false;
        *value = *parsed;
        return true;
    }

    // [audio thread while active, else main thread]
    void flush(const abi::clap_input_events_t* in, const abi::clap_output_events_t* out) {
        if (active_ ? !onAudioThread() : !onMainThread()) return;
        applyEvents(in);
        sendEdits(out);
    }

    // ---- The editor's edits: queued on the [main thread], handed to the host with the next
    // process or flush, which the host is asked for.
    void beginEdit(int index) override { queueEdit({abi::CLAP_EVENT_PARAM_GESTURE_BEGIN, idOf(index), 0.0}); }
    void performEdit(int index, double value) override { queueEdit({abi::CLAP_EVENT_PARAM_VALUE, idOf(index), value}); }
    void endEdit(int index) override { queueEdit({abi::CLAP_EVENT_PARAM_GESTURE_END, idOf(index), 0.0}); }

    static abi::clap_id idOf(int index) { return static_cast<abi::clap_id>(index); }

    void queueEdit(const Edit& edit) {
        // A full queue drops the report; the value itself is already the plug-in's.
        edits_.push(edit);
        if (hostParams_ && hostParams_->request_flush) hostParams_->request_flush(host_);
    }

    // [audio thread, or main thread while inactive]
    void sendEdits(const abi::clap_output_events_t* out) {
        Edit edit;
        while (edits_.pop(edit)) {
            if (!out || !out->try_push) continue;
            if (edit.type == abi::CLAP_EVENT_PARAM_VALUE) {
                abi::clap_event_param_value_t event{};
                event.header = {sizeof event, 0, abi::CLAP_CORE_EVENT_SPACE_ID, edit.type, 0};
                event.param_id = edit.id;
                event.note_id = -1;
                event.port_index = -1;
                event.channel = -1;
                event.key = -1;
                event.value = edit.value;
                out->try_push(out, &event.header);
            } else {
                abi::clap_event_param_gesture_t event{};
                event.header = {sizeof event, 0, abi::CLAP_CORE_EVENT_SPACE_ID, edit.type, 0};
                event.param_id = edit.id;
                out->try_push(out, &event.header);
            }
        }
    }

    // ---- State [main thread]: the component state, as the other formats keep it
    bool saveState(const abi::clap_ostream_t* stream) const {
        if (!stream || !stream->write || !onMainThread()) return false;
        ByteChunk chunk;
        if (!plugin_->WriteComponentState(chunk)) return false;
        const uint8_t* bytes = chunk.data();
        uint64_t left = static_cast<uint64_t>(chunk.size());
        while (left > 0) {
            const int64_t written = stream->write(stream, bytes, left);
            if (written <= 0 || static_cast<uint64_t>(written) > left) return false;
            bytes += written;
            left -= static_cast<uint64_t>(written);
        }
        return true;
    }

    // All or nothing: a stream that fails, is too large or holds no whole state changes nothing.
    bool loadState(const abi::clap_istream_t* stream) {
        if (!stream || !stream->read || !onMainThread()) return false;
        ByteChunk chunk;
        std::array<uint8_t, 4096> piece{};
        for (;;) {
            const int64_t read = stream->read(stream, piece.data(), piece.size());
            if (read < 0 || read > static_cast<int64_t>(piece.size())) return false;
            if (read == 0) break;
            if (chunk.size() > PluginBase::kMaxStateBytes - read) return false;
            chunk.putBytes(piece.data(), static_cast<int>(read));
        }
        if (!plugin_->ReadComponentState(chunk)) return false;
        // The host asks again for every value it shows.
        if (hostParams_ && hostParams_->rescan) hostParams_->rescan(host_, abi::CLAP_PARAM_RESCAN_VALUES);
        return true;
    }

    // ---- Latency, tail, render mode
    uint32_t latency() const { return onMainThread() ? static_cast<uint32_t>(plugin_->GetConfig().latency) : 0; }
    uint32_t tail() const { return static_cast<uint32_t>(std::max(plugin_->TailSamples(), 0)); }

    // [main thread] The editor's timers, or the 20 ms idle tick, which the open editor runs itself.
    void onTimer(abi::clap_id timer) {
        if (!onMainThread() || (loop_ && loop_->onTimer(timer))) return;
        if (idleTimerRegistered_ && timer == idleTimer_ && !(editor_ && editor_->isOpen())) plugin_->RunIdleTick();
    }

    // [main thread] The editor's X connection has events.
    void onDescriptor(int fd) {
        if (onMainThread() && loop_) loop_->onDescriptor(fd);
    }

    // ---- The editor [main thread]: embedded in an X11 window, driven by the host's timers and
    // file-descriptor watches, so without a thread of its own.
    static bool embeddedX11(const char* api, bool floating) {
        return api && std::strcmp(api, abi::CLAP_WINDOW_API_X11) == 0 && !floating;
    }

    bool createEditor(const char* api, bool floating) {
        if (!onMainThread() || !embeddedX11(api, floating) || editor_ || !loop_ || !loop_->usable()) return false;
        editor_ = std::make_unique<ClapEditor>(*plugin_, host_, hostGui_, *loop_);
        return true;
    }

    void destroyEditor() {
        if (onMainThread()) editor_.reset();
    }

    ClapEditor* editor() const { return onMainThread() ? editor_.get() : nullptr; }

    // The editor keeps the aspect ratio of its base size.
    bool resizeHints(abi::clap_gui_resize_hints_t* hints) const {
        if (!hints || !onMainThread()) return false;
        *hints = {true, true, true, static_cast<uint32_t>(plugin_->GetConfig().editorWidth),
                  static_cast<uint32_t>(plugin_->GetConfig().editorHeight)};
        return true;
    }

    bool setParent(const abi::clap_window_t* window) {
        ClapEditor* open = editor();
        return open && window && window->api && std::strcmp(window->api, abi::CLAP_WINDOW_API_X11) == 0 &&
               open->setParent(window->x11);
    }

    static const abi::clap_plugin_audio_ports_t kAudioPorts;
    static const abi::clap_plugin_audio_ports_config_t kAudioPortsConfig;
    static const abi::clap_plugin_params_t kParams;
    static const abi::clap_plugin_state_t kState;
    static const abi::clap_plugin_latency_t kLatency;
    static const abi::clap_plugin_tail_t kTail;
    static const abi::clap_plugin_render_t kRender;
    static const abi::clap_plugin_timer_support_t kTimerSupport;
    static const abi::clap_plugin_posix_fd_support_t kPosixFdSupport;
    static const abi::clap_plugin_gui_t kGui;

    abi::clap_plugin_t clap_{};
    const abi::clap_host_t* host_;
    std::unique_ptr<PluginBase> plugin_;
    const abi::clap_host_thread_check_t* threadCheck_ = nullptr;
    const abi::clap_host_params_t* hostParams_ = nullptr;
    const abi::clap_host_timer_support_t* hostTimers_ = nullptr;
    const abi::clap_host_gui_t* hostGui_ = nullptr;
    std::unique_ptr<HostEventLoop> loop_;  // made at init, from the host's timers and descriptors
    std::unique_ptr<ClapEditor> editor_;   // between gui.create and gui.destroy
    abi::clap_id idleTimer_ = abi::CLAP_INVALID_ID;
    bool idleTimerRegistered_ = false;
    bool active_ = false;
    uint32_t layout_ = 0;         // index into kPortLayouts
    SpscQueue<Edit, 512> edits_;  // main thread to the audio thread (or to flush)
};

const abi::clap_plugin_audio_ports_t Instance::kAudioPorts{
    [](const abi::clap_plugin_t* p, bool isInput) { return self(p).portCount(isInput); },
    [](const abi::clap_plugin_t* p, uint32_t index, bool isInput, abi::clap_audio_port_info_t* info) {
        return self(p).portInfo(index, isInput, info);
    },
};

const abi::clap_plugin_audio_ports_config_t Instance::kAudioPortsConfig{
    [](const abi::clap_plugin_t* p) { return self(p).layoutCount(); },
    [](const abi::clap_plugin_t* p, uint32_t index, abi::clap_audio_ports_config_t* config) {
        return self(p).layoutInfo(index, config);
    },
    [](const abi::clap_plugin_t* p, abi::clap_id id) { return self(p).selectLayout(id); },
};

const abi::clap_plugin_params_t Instance::kParams{
    [](const abi::clap_plugin_t* p) { return self(p).paramCount(); },
    [](const abi::clap_plugin_t* p, uint32_t index, abi::clap_param_info_t* info) {
        return guarded([&] { return self(p).paramInfo(index, info); }, false);
    },
    [](const abi::clap_plugin_t* p, abi::clap_id id, double* value) { return self(p).paramValue(id, value); },
    [](const abi::clap_plugin_t* p, abi::clap_id id, double value, char* text, uint32_t capacity) {
        return guarded([&] { return self(p).valueToText(id, value, text, capacity); }, false);
    },
    [](const abi::clap_plugin_t* p, abi::clap_id id, const char* text, double* value) {
        return guarded([&] { return self(p).textToValue(id, text, value); }, false);
    },
    [](const abi::clap_plugin_t* p, const abi::clap_input_events_t* in, const abi::clap_output_events_t* out) {
        guarded([&] { self(p).flush(in, out); });
    },
};

const abi::clap_plugin_state_t Instance::kState{
    [](const abi::clap_plugin_t* p, const abi::clap_ostream_t* stream) {
        return guarded([&] { return self(p).saveState(stream); }, false);
    },
    [](const abi::clap_plugin_t* p, const abi::clap_istream_t* stream) {
        return guarded([&] { return self(p).loadState(stream); }, false);
    },
};

const abi::clap_plugin_latency_t Instance::kLatency{[](const abi::clap_plugin_t* p) { return self(p).latency(); }};

const abi::clap_plugin_tail_t Instance::kTail{[](const abi::clap_plugin_t* p) { return self(p).tail(); }};

// The sound is the same in both modes, so the mode is taken and changes nothing.
const abi::clap_plugin_render_t Instance::kRender{
    [](const abi::clap_plugin_t*) { return false; },
    [](const abi::clap_plugin_t*, int32_t mode) {
        return mode == abi::CLAP_RENDER_REALTIME || mode == abi::CLAP_RENDER_OFFLINE;
    },
};

const abi::clap_plugin_timer_support_t Instance::kTimerSupport{
    [](const abi::clap_plugin_t* p, abi::clap_id timer) { guarded([&] { self(p).onTimer(timer); }); }};

const abi::clap_plugin_posix_fd_support_t Instance::kPosixFdSupport{
    [](const abi::clap_plugin_t* p, int fd, uint32_t /*flags*/) { guarded([&] { self(p).onDescriptor(fd); }); }};

// Every slot is filled: some hosts call them without checking.
const abi::clap_plugin_gui_t Instance::kGui{
    [](const abi::clap_plugin_t*, const char* api, bool floating) { return embeddedX11(api, floating); },
    [](const abi::clap_plugin_t*, const char** api, bool* floating) {
        if (!api || !floating) return false;
        *api = abi::CLAP_WINDOW_API_X11;
        *floating = false;
        return true;
    },
    [](const abi::clap_plugin_t* p, const char* api, bool floating) {
        return guarded([&] { return self(p).createEditor(api, floating); }, false);
    },
    [](const abi::clap_plugin_t* p) { self(p).destroyEditor(); },
    [](const abi::clap_plugin_t* p, double scale) {
        return guarded(
            [&] {
                ClapEditor* editor = self(p).editor();
                return editor && editor->setScale(scale);
            },
            false);
    },
    [](const abi::clap_plugin_t* p, uint32_t* width, uint32_t* height) {
        return guarded(
            [&] {
                ClapEditor* editor = self(p).editor();
                return editor && width && height && editor->size(*width, *height);
            },
            false);
    },
    [](const abi::clap_plugin_t* p) { return self(p).editor() != nullptr; },
    [](const abi::clap_plugin_t* p, abi::clap_gui_resize_hints_t* hints) { return self(p).resizeHints(hints); },
    [](const abi::clap_plugin_t* p, uint32_t* width, uint32_t* height) {
        return guarded(
            [&] {
                ClapEditor* editor = self(p).editor();
                if (!editor || !width || !height) return false;
                editor->adjust(*width, *height);
                return true;
            },
            false);
    },
    [](const abi::clap_plugin_t* p, uint32_t width, uint32_t height) {
        return guarded(
            [&] {
                ClapEditor* editor = self(p).editor();
                return editor && editor->setSize(width, height);
            },
            false);
    },
    [](const abi::clap_plugin_t* p, const abi::clap_window_t* window) {
        return guarded([&] { return self(p).setParent(window); }, false);
    },
    // Embedded only: there is no floating window to keep above another.
    [](const abi::clap_plugin_t*, const abi::clap_window_t*) { return false; },
    [](const abi::clap_plugin_t*, const char*) {},
    // The embedded window shows and hides with the host's.
    [](const abi::clap_plugin_t* p) { return self(p).editor() != nullptr; },
    [](const abi::clap_plugin_t* p) { return self(p).editor() != nullptr; },
};

// The module's descriptor and factory, built from modulePlugin() on first use.
struct Descriptor {
    std::vector<const char*> features;
    abi::clap_plugin_descriptor_t descriptor{};

    explicit Descriptor(const PluginInfo& info) {
        for (const std::string& feature : info.features)
            features.push_back(feature.c_str());
        features.push_back(nullptr);
        descriptor = {abi::CLAP_VERSION,
                      info.id.c_str(),
                      info.name.c_str(),
                      info.vendor.c_str(),
                      info.url.c_str(),
                      "",
                      "",
                      info.version.c_str(),
                      info.description.c_str(),
                      features.data()};
    }
};

const abi::clap_plugin_descriptor_t* descriptor() {
    static const Descriptor instance(modulePlugin());
    return &instance.descriptor;
}

// [main thread]
const abi::clap_plugin_t* createPlugin(const abi::clap_plugin_factory_t*, const abi::clap_host_t* host,
                                       const char* pluginId) {
    if (!host || !pluginId || !abi::clap_version_is_compatible(host->clap_version) ||
        std::strcmp(pluginId, modulePlugin().id.c_str()) != 0)
        return nullptr;
    // Allocation failed: the host sees the create call fail.
    return guarded([&] { return (new Instance(descriptor(), host, modulePlugin().create()))->clap(); }, nullptr);
}

const abi::clap_plugin_factory_t kFactory{
    [](const abi::clap_plugin_factory_t*) { return uint32_t{1}; },
    [](const abi::clap_plugin_factory_t*, uint32_t index) { return index == 0 ? descriptor() : nullptr; },
    createPlugin,
};

}  // namespace

}  // namespace framework::clap

// The module's entry: the plug-in factory, nothing to set up or tear down. [main thread]
extern "C" __attribute__((visibility("default"))) const ::clap::clap_plugin_entry_t clap_entry{
    ::clap::CLAP_VERSION,
    [](const char* /*pluginPath*/) { return true; },
    [] {},
    [](const char* factoryId) -> const void* {
        return factoryId && std::strcmp(factoryId, ::clap::CLAP_PLUGIN_FACTORY_ID) == 0 ? &framework::clap::kFactory
                                                                                        : nullptr;
    },
};
