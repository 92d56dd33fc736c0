/*
 * Hosts a CLAP plug-in for tests and tools. Module opens a shared library, checks and initialises
 * its clap_entry and keeps the plug-in factory. Plugin creates the factory's first plug-in against
 * a host struct whose host_data is the Plugin itself, so every host callback finds its way back to
 * it. Parameter queries, state and flushes go through the plug-in's extensions on the caller's
 * thread. Audio needs activate, then startProcessing, before process; timers and descriptors the
 * plug-in registers are only recorded, and fireTimers and fireDescriptors call it back on demand.
 */
#include "tools/host/ClapHost.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace claphost {

namespace {

// Events of one block as the plug-in reads them. A modulation event has the layout of a value
// event, with the amount where the value is, so one array holds both.
struct EventList {
    // The interface handed to the plug-in; its ctx points back to this EventList.
    clap::clap_input_events_t list{};
    // Borrowed, not owned: the storage must outlive every call the plug-in makes through list.
    std::vector<clap::clap_event_param_value_t>* events = nullptr;

    // Captureless lambdas convert to CLAP's C function pointers and reach the storage through ctx;
    // because ctx is this, the list must stay where it was built while the plug-in uses it.
    explicit EventList(std::vector<clap::clap_event_param_value_t>& storage) : events(&storage) {
        list.ctx = this;
        list.size = [](const clap::clap_input_events_t* l) {
            return static_cast<uint32_t>(static_cast<EventList*>(l->ctx)->events->size());
        };
        list.get = [](const clap::clap_input_events_t* l, uint32_t index) -> const clap::clap_event_header_t* {
            auto& stored = *static_cast<EventList*>(l->ctx)->events;
            // An index past the end gives nullptr instead of a read out of range.
            return index < stored.size() ? &stored[index].header : nullptr;
        };
    }
};

// Checked at compile time, so storing a modulation event as a value event keeps its amount where
// the plug-in reads it.
static_assert(sizeof(clap::clap_event_param_mod_t) == sizeof(clap::clap_event_param_value_t) &&
              offsetof(clap::clap_event_param_mod_t, amount) == offsetof(clap::clap_event_param_value_t, value));

// Fills storage (whose capacity was reserved beforehand, so that the audio thread allocates nothing
// for a usual block) with the events.
void convert(const std::vector<Event>& events, std::vector<clap::clap_event_param_value_t>& storage) {
    // Cleared, not freed: the capacity reserved at activation stays, so up to that many events
    // need no allocation.
    storage.clear();
    for (const Event& event : events) {
        clap::clap_event_param_value_t converted{};
        converted.header.size = sizeof converted;
        converted.header.time = event.time;
        converted.header.space_id = clap::CLAP_CORE_EVENT_SPACE_ID;
        converted.header.type =
            event.kind == Event::Kind::Value ? clap::CLAP_EVENT_PARAM_VALUE : clap::CLAP_EVENT_PARAM_MOD;
        converted.param_id = event.id;
        // -1 in note_id, port, channel and key is CLAP's wildcard: the change applies to every
        // voice, not to one note.
        converted.note_id = -1;
        converted.port_index = -1;
        converted.channel = -1;
        converted.key = -1;
        // For a modulation event this lands in amount, through the shared layout.
        converted.value = event.value;
        storage.push_back(converted);
    }
}

// The plug-in sends nothing this host needs; what it sends is taken and dropped.
const clap::clap_output_events_t kDiscardedEvents{
    nullptr, [](const clap::clap_output_events_t*, const clap::clap_event_header_t*) { return true; }};

// Writes whatever the plug-in saves into a vector.
struct OutputStream {
    clap::clap_ostream_t stream{};
    std::vector<uint8_t> bytes;
    OutputStream() {
        stream.ctx = this;
        // Appends every byte it is given and reports all of them written, so a save never sees a
        // short write.
        stream.write = [](const clap::clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t {
            auto& written = static_cast<OutputStream*>(s->ctx)->bytes;
            const auto* data = static_cast<const uint8_t*>(buffer);
            written.insert(written.end(), data, data + size);
            return static_cast<int64_t>(size);
        };
    }
};

// Hands the plug-in bytes, at most bytesPerRead per read.
struct InputStream {
    clap::clap_istream_t stream{};
    const std::vector<uint8_t>* bytes = nullptr;
    size_t position = 0;
    // UINT64_MAX lets a read take all it asks. A smaller limit splits the data: a limit of 3 over
    // 10 bytes gives reads of 3, 3, 3, 1 and then 0.
    uint64_t bytesPerRead = UINT64_MAX;
    InputStream(const std::vector<uint8_t>& source, uint64_t limit) : bytes(&source), bytesPerRead(limit) {
        stream.ctx = this;
        stream.read = [](const clap::clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
            auto& self = *static_cast<InputStream*>(s->ctx);
            // The least of what is asked, the limit and what remains; at the end this is 0, which
            // the plug-in sees as the end of the stream.
            const size_t count =
                static_cast<size_t>(std::min<uint64_t>({size, self.bytesPerRead, self.bytes->size() - self.position}));
            if (count > 0) std::memcpy(buffer, self.bytes->data() + self.position, count);
            self.position += count;
            return static_cast<int64_t>(count);
        };
    }
};

}  // namespace

// ---- Module

std::unique_ptr<Module> Module::load(const std::filesystem::path& file, std::string& error) {
    std::unique_ptr<Module> module(new Module);
    module->library_ = host::SharedLibrary::open(file, error);
    if (!module->library_) return nullptr;
    module->entry_ = static_cast<const clap::clap_plugin_entry_t*>(module->library_->symbol("clap_entry"));
    // A missing symbol or an incompatible clap_version fails before init is called, so no deinit
    // is owed.
    if (!module->entry_ || !clap::clap_version_is_compatible(module->entry_->clap_version)) {
        error = file.string() + " has no compatible clap_entry";
        return nullptr;
    }
    if (!module->entry_->init(file.c_str())) {
        // Cleared so the destructor does not call deinit for an entry whose init failed.
        module->entry_ = nullptr;
        error = "clap_entry.init of " + file.string() + " failed";
        return nullptr;
    }
    module->factory_ =
        static_cast<const clap::clap_plugin_factory_t*>(module->entry_->get_factory(clap::CLAP_PLUGIN_FACTORY_ID));
    // entry_ stays set here, so returning nullptr destroys the Module and calls deinit.
    if (!module->factory_ || module->factory_->get_plugin_count(module->factory_) < 1) {
        error = file.string() + " offers no plug-in";
        return nullptr;
    }
    return module;
}

Module::~Module() {
    if (entry_) entry_->deinit();
}

// ---- Plugin

std::unique_ptr<Plugin> Plugin::create(Module& module, std::string& error, Offer offer) {
    std::unique_ptr<Plugin> plugin(new Plugin);
    plugin->offer_ = offer;
    // The creating thread counts as the main thread for the thread-check extension.
    plugin->mainThread_ = std::this_thread::get_id();
    // The second field is host_data: the Plugin itself, through which the callbacks find their
    // Plugin.
    plugin->host_ = {clap::CLAP_VERSION,
                     plugin.get(),
                     "orvalline-host",
                     "Moorbeckle",
                     "",
                     "1.0",
                     nullptr,
                     nullptr,
                     nullptr,
                     nullptr};
    plugin->host_.get_extension = [](const clap::clap_host_t* host, const char* id) {
        return self(host).hostExtension(id);
    };
    // Restart, process and callback requests are accepted and ignored; the caller drives the
    // plug-in itself.
    plugin->host_.request_restart = [](const clap::clap_host_t*) {};
    plugin->host_.request_process = [](const clap::clap_host_t*) {};
    plugin->host_.request_callback = [](const clap::clap_host_t*) {};

    const clap::clap_plugin_factory_t& factory = module.factory();
    // Only the factory's first plug-in is created.
    const clap::clap_plugin_descriptor_t* descriptor = factory.get_plugin_descriptor(&factory, 0);
    if (!descriptor || !descriptor->id) {
        error = "the module describes no plug-in";
        return nullptr;
    }
    plugin->plugin_ = factory.create_plugin(&factory, &plugin->host_, descriptor->id);
    if (!plugin->plugin_) {
        error = std::string("the module could not create ") + descriptor->id;
        return nullptr;
    }
    if (!plugin->plugin_->init(plugin->plugin_)) {
        // A plug-in whose init fails is destroyed here and plugin_ cleared, so the destructor then
        // does nothing.
        plugin->plugin_->destroy(plugin->plugin_);
        plugin->plugin_ = nullptr;
        error = std::string("init of ") + descriptor->id + " failed";
        return nullptr;
    }
    return plugin;
}

Plugin::~Plugin() {
    if (!plugin_) return;
    // Stop, deactivate, destroy: the order CLAP requires; each of the first two does nothing if
    // already done.
    stopProcessing();
    deactivate();
    plugin_->destroy(plugin_);
}

const void* Plugin::hostExtension(const char* id) const {
    // Function-local statics, built once and shared by every Plugin; each callback reaches its own
    // Plugin through host_data.
    static const clap::clap_host_thread_check_t threadCheck{
        [](const clap::clap_host_t* host) { return std::this_thread::get_id() == self(host).mainThread_; },
        [](const clap::clap_host_t* host) { return std::this_thread::get_id() == self(host).audioThread_; },
    };
    static const clap::clap_host_params_t params{
        [](const clap::clap_host_t* host, uint32_t flags) {
            // Only rescans of values are counted; other rescan flags are ignored.
            if (flags & clap::CLAP_PARAM_RESCAN_VALUES) ++self(host).valueRescans_;
        },
        [](const clap::clap_host_t*, clap::clap_id, uint32_t) {},
        [](const clap::clap_host_t*) {},
    };
    static const clap::clap_host_state_t state{[](const clap::clap_host_t*) {}};
    static const clap::clap_host_latency_t latency{[](const clap::clap_host_t*) {}};
    static const clap::clap_host_tail_t tail{[](const clap::clap_host_t*) {}};
    static const clap::clap_host_timer_support_t timers{
        [](const clap::clap_host_t* host, uint32_t periodMs, clap::clap_id* timer) {
            Plugin& plugin = self(host);
            *timer = plugin.nextTimer_++;
            plugin.timers_.emplace_back(*timer, periodMs);
            return true;
        },
        [](const clap::clap_host_t* host, clap::clap_id timer) {
            auto& registered = self(host).timers_;
            const auto found =
                std::find_if(registered.begin(), registered.end(), [timer](const auto& t) { return t.first == timer; });
            // An id never registered, or already removed, is refused.
            if (found == registered.end()) return false;
            registered.erase(found);
            return true;
        },
    };
    // File descriptors are taken and never watched; fireDescriptors calls the plug-in for each.
    static const clap::clap_host_posix_fd_support_t fds{
        [](const clap::clap_host_t* host, int fd, uint32_t) {
            // A descriptor registered twice is stored twice; unregistering removes one entry.
            self(host).descriptors_.push_back(fd);
            return true;
        },
        [](const clap::clap_host_t*, int, uint32_t) { return true; },
        [](const clap::clap_host_t* host, int fd) {
            auto& registered = self(host).descriptors_;
            const auto found = std::find(registered.begin(), registered.end(), fd);
            if (found == registered.end()) return false;
            registered.erase(found);
            return true;
        },
    };
    // Offer::Nothing answers every request with nullptr, so the plug-in runs as with a host
    // offering no extensions.
    if (offer_ == Offer::Nothing || !id) return nullptr;
    const std::string_view wanted(id);
    if (wanted == clap::CLAP_EXT_THREAD_CHECK) return &threadCheck;
    if (wanted == clap::CLAP_EXT_PARAMS) return &params;
    if (wanted == clap::CLAP_EXT_STATE) return &state;
    if (wanted == clap::CLAP_EXT_LATENCY) return &latency;
    if (wanted == clap::CLAP_EXT_TAIL) return &tail;
    if (wanted == clap::CLAP_EXT_TIMER_SUPPORT) return &timers;
    if (wanted == clap::CLAP_EXT_POSIX_FD_SUPPORT) return &fds;
    return nullptr;
}

// Entries whose get_info fails are left out, so positions in the result need not match parameter
// indices.
std::vector<clap::clap_param_info_t> Plugin::parameters() const {
    std::vector<clap::clap_param_info_t> infos;
    const auto* params = extension<clap::clap_plugin_params_t>(clap::CLAP_EXT_PARAMS);
    if (!params) return infos;
    const uint32_t count = params->count(plugin_);
    for (uint32_t i = 0; i < count; ++i) {
        clap::clap_param_info_t info{};
        if (params->get_info(plugin_, i, &info)) infos.push_back(info);
    }
    return infos;
}

std::optional<clap::clap_param_info_t> Plugin::findParameter(const std::string& name) const {
    // An exact name match; the bypass parameter is passed over, and the first match wins.
    for (const clap::clap_param_info_t& info : parameters())
        if (name == info.name && !(info.flags & clap::CLAP_PARAM_IS_BYPASS)) return info;
    return std::nullopt;
}

std::optional<double> Plugin::value(clap::clap_id id) const {
    const auto* params = extension<clap::clap_plugin_params_t>(clap::CLAP_EXT_PARAMS);
    double value = 0.0;
    if (!params || !params->get_value(plugin_, id, &value)) return std::nullopt;
    return value;
}

std::string Plugin::valueText(clap::clap_id id, double value) const {
    const auto* params = extension<clap::clap_plugin_params_t>(clap::CLAP_EXT_PARAMS);
    char text[clap::CLAP_NAME_SIZE] = {};
    // A failed conversion gives an empty string.
    if (!params || !params->value_to_text(plugin_, id, value, text, sizeof text)) return {};
    return text;
}

std::optional<double> Plugin::textToValue(clap::clap_id id, const std::string& text) const {
    const auto* params = extension<clap::clap_plugin_params_t>(clap::CLAP_EXT_PARAMS);
    double value = 0.0;
    if (!params || !params->text_to_value(plugin_, id, text.c_str(), &value)) return std::nullopt;
    return value;
}

void Plugin::flush(const std::vector<Event>& events) {
    const auto* params = extension<clap::clap_plugin_params_t>(clap::CLAP_EXT_PARAMS);
    if (!params) return;
    // Storage local to the call: unlike process, flush does not reuse blockEvents_.
    std::vector<clap::clap_event_param_value_t> storage;
    convert(events, storage);
    EventList list(storage);
    params->flush(plugin_, &list.list, &kDiscardedEvents);
}

std::optional<std::vector<uint8_t>> Plugin::saveState() {
    const auto* state = extension<clap::clap_plugin_state_t>(clap::CLAP_EXT_STATE);
    OutputStream stream;
    // A failed save gives nothing, even if some bytes were written.
    if (!state || !state->save(plugin_, &stream.stream)) return std::nullopt;
    return std::move(stream.bytes);
}

bool Plugin::loadState(const std::vector<uint8_t>& bytes, uint64_t bytesPerRead) {
    const auto* state = extension<clap::clap_plugin_state_t>(clap::CLAP_EXT_STATE);
    // bytesPerRead caps each read, so the plug-in's loader meets short reads when the limit is
    // small.
    InputStream stream(bytes, bytesPerRead);
    return state && state->load(plugin_, &stream.stream);
}

bool Plugin::activate(double sampleRate, uint32_t maxFrames, uint32_t channels) {
    // Activating twice is refused instead of reactivating.
    if (active_) return false;
    // With the audio-ports-config extension, the first configuration whose main input and output
    // both have the asked count is selected; without it only stereo is taken.
    if (const auto* configs = extension<clap::clap_plugin_audio_ports_config_t>(clap::CLAP_EXT_AUDIO_PORTS_CONFIG)) {
        bool selected = false;
        for (uint32_t i = 0; i < configs->count(plugin_) && !selected; ++i) {
            clap::clap_audio_ports_config_t config{};
            if (configs->get(plugin_, i, &config) && config.main_input_channel_count == channels &&
                config.main_output_channel_count == channels)
                selected = configs->select(plugin_, config.id);
        }
        if (!selected) return false;
    } else if (channels != 2) {
        return false;
    }
    // Minimum 1 frame, maximum maxFrames; the buffers are sized only once the plug-in accepts.
    if (!plugin_->activate(plugin_, sampleRate, 1, maxFrames)) return false;
    channels_ = channels;
    maxFrames_ = maxFrames;
    // One block per sample type of channels × maxFrames, e.g. 2 × 512 = 1024 samples, so
    // processing copies input without allocating.
    input32_.assign(static_cast<size_t>(channels) * maxFrames, 0.0f);
    input64_.assign(static_cast<size_t>(channels) * maxFrames, 0.0);
    blockEvents_.reserve(kEventsPerBlock);
    active_ = true;
    return true;
}

void Plugin::deactivate() {
    if (!active_) return;
    plugin_->deactivate(plugin_);
    active_ = false;
}

bool Plugin::startProcessing() {
    if (!active_ || processing_) return false;
    // The calling thread becomes the audio thread for the thread check, so process is expected
    // from it.
    audioThread_ = std::this_thread::get_id();
    processing_ = plugin_->start_processing(plugin_);
    return processing_;
}

void Plugin::stopProcessing() {
    if (!processing_) return;
    plugin_->stop_processing(plugin_);
    processing_ = false;
}

int32_t Plugin::process(float* const* channels, uint32_t frames, const std::vector<Event>& events,
                        const float* const* key) {
    return processBlock(channels, frames, events, key);
}

int32_t Plugin::process(double* const* channels, uint32_t frames, const std::vector<Event>& events,
                        const double* const* key) {
    return processBlock(channels, frames, events, key);
}

template <class Sample>
int32_t Plugin::processBlock(Sample* const* channels, uint32_t frames, const std::vector<Event>& events,
                             const Sample* const* key) {
    // Processing must have started, and a block above maxFrames would overrun the input copies.
    if (!processing_ || frames > maxFrames_) return clap::CLAP_PROCESS_ERROR;
    // Separate input buffers: the plug-in offers no in-place pair.
    Sample* inputs[2] = {};
    Sample* copy = nullptr;
    if constexpr (std::is_same_v<Sample, double>)
        copy = input64_.data();
    else
        copy = input32_.data();
    // Inputs are copied because the output buffers are channels themselves, which the plug-in
    // writes.
    for (uint32_t c = 0; c < channels_; ++c) {
        inputs[c] = copy + static_cast<size_t>(c) * maxFrames_;
        std::copy_n(channels[c], frames, inputs[c]);
    }
    clap::clap_audio_buffer_t input[2] = {};
    clap::clap_audio_buffer_t output{};
    // Bus 0 is the main input; bus 1, the stereo key, is passed only when key is given, through
    // audio_inputs_count.
    input[0].channel_count = output.channel_count = channels_;
    input[1].channel_count = 2;
    if constexpr (std::is_same_v<Sample, double>) {
        input[0].data64 = inputs;
        // The key is only read; the cast fits CLAP's non-const buffer pointer type.
        input[1].data64 = const_cast<double**>(key);
        output.data64 = const_cast<double**>(channels);
    } else {
        input[0].data32 = inputs;
        input[1].data32 = const_cast<float**>(key);
        output.data32 = const_cast<float**>(channels);
    }
    convert(events, blockEvents_);
    EventList list(blockEvents_);
    clap::clap_process_t process{};
    // -1 tells the plug-in there is no steady sample time.
    process.steady_time = -1;
    process.frames_count = frames;
    process.audio_inputs = input;
    process.audio_outputs = &output;
    process.audio_inputs_count = key ? 2 : 1;
    process.audio_outputs_count = 1;
    process.in_events = &list.list;
    process.out_events = &kDiscardedEvents;
    return plugin_->process(plugin_, &process);
}

void Plugin::fireTimers() {
    const auto* timerSupport = extension<clap::clap_plugin_timer_support_t>(clap::CLAP_EXT_TIMER_SUPPORT);
    if (!timerSupport) return;
    // By position, since a timer may unregister itself, and copying the list would allocate.
    for (size_t i = 0; i < timers_.size(); ++i)
        timerSupport->on_timer(plugin_, timers_[i].first);
}

void Plugin::fireDescriptors() {
    const auto* fdSupport = extension<clap::clap_plugin_posix_fd_support_t>(clap::CLAP_EXT_POSIX_FD_SUPPORT);
    if (!fdSupport) return;
    // Each registered descriptor is reported readable without being polled.
    for (size_t i = 0; i < descriptors_.size(); ++i)
        fdSupport->on_fd(plugin_, descriptors_[i], clap::CLAP_POSIX_FD_READ);
}

}  // namespace claphost
