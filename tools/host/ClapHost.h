#pragma once

// A small CLAP host of our own: loads a .clap module as any host does, creates its plug-in and
// drives it through the CLAP tables. Used by orvalline-render and the tests.

#include "clap/events.h"
#include "clap/extensions.h"
#include "clap/plugin.h"
#include "tools/host/SharedLibrary.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace claphost {

// A loaded module: the library, clap_entry.init, the plug-in factory; the reverse on destruction.
class Module {
public:
    // Empty on failure, with the reason in error.
    static std::unique_ptr<Module> load(const std::filesystem::path& file, std::string& error);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    const clap::clap_plugin_factory_t& factory() const { return *factory_; }

private:
    Module() = default;
    // Declared first, so the library is unloaded after clap_entry.deinit.
    std::unique_ptr<host::SharedLibrary> library_;
    const clap::clap_plugin_entry_t* entry_ = nullptr;
    const clap::clap_plugin_factory_t* factory_ = nullptr;
};

// One event sent with a block: a parameter's new value or its modulation offset, in plain units.
struct Event {
    enum class Kind { Value, Modulation } kind = Kind::Value;
    uint32_t time = 0;
    clap::clap_id id = 0;
    double value = 0.0;
};

// What the host offers the plug-in.
enum class Offer {
    Everything,  // thread check, params, state, latency, tail, timers and file descriptors
    Nothing,     // as a scan's throwaway instance sees it
};

// The first plug-in of a module, created and initialised. The thread that creates it is the host's
// main thread; the thread that starts processing is its audio thread.
class Plugin {
public:
    static std::unique_ptr<Plugin> create(Module& module, std::string& error, Offer offer = Offer::Everything);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    const clap::clap_plugin_t& plugin() const { return *plugin_; }
    // The plug-in's extension with this ID, or nullptr.
    template <class Extension>
    const Extension* extension(const char* id) const {
        return static_cast<const Extension*>(plugin_->get_extension(plugin_, id));
    }

    // ---- Parameters [main thread]
    std::vector<clap::clap_param_info_t> parameters() const;
    std::optional<clap::clap_param_info_t> findParameter(const std::string& name) const;
    std::optional<double> value(clap::clap_id id) const;
    std::string valueText(clap::clap_id id, double value) const;
    std::optional<double> textToValue(clap::clap_id id, const std::string& text) const;
    // Events applied through params.flush, as a host does while the plug-in does not process.
    void flush(const std::vector<Event>& events);

    // ---- State [main thread]. bytesPerRead limits each read the plug-in makes, as some hosts' streams do.
    std::optional<std::vector<uint8_t>> saveState();
    bool loadState(const std::vector<uint8_t>& bytes, uint64_t bytesPerRead = UINT64_MAX);

    // ---- Processing
    // [main thread] Selects the mono or stereo layout (when the plug-in offers configurations),
    // then activates.
    bool activate(double sampleRate, uint32_t maxFrames, uint32_t channels);
    void deactivate();
    // [audio thread] The calling thread becomes the audio thread.
    bool startProcessing();
    void stopProcessing();
    // [audio thread] One block, in place (inputs are copied before the call). Events sorted by time.
    // key, if any, holds the two channels of the second input port.
    int32_t process(float* const* channels, uint32_t frames, const std::vector<Event>& events = {},
                    const float* const* key = nullptr);
    int32_t process(double* const* channels, uint32_t frames, const std::vector<Event>& events = {},
                    const double* const* key = nullptr);

    // ---- What the plug-in asked of the host
    int valueRescans() const { return valueRescans_; }
    // Timers the plug-in registered, and one on_timer to each.
    const std::vector<std::pair<clap::clap_id, uint32_t>>& timers() const { return timers_; }
    void fireTimers();
    // One on_fd (readable) to each file descriptor the plug-in registered.
    void fireDescriptors();
    // The thread the host treats as its main thread; a test may make another thread so.
    void setMainThread(std::thread::id id) { mainThread_ = id; }

private:
    Plugin() = default;
    template <class Sample>
    int32_t processBlock(Sample* const* channels, uint32_t frames, const std::vector<Event>& events,
                         const Sample* const* key);
    static Plugin& self(const clap::clap_host_t* host) { return *static_cast<Plugin*>(host->host_data); }
    const void* hostExtension(const char* id) const;

    clap::clap_host_t host_{};
    Offer offer_ = Offer::Everything;
    const clap::clap_plugin_t* plugin_ = nullptr;
    std::thread::id mainThread_;
    std::thread::id audioThread_;
    bool active_ = false;
    bool processing_ = false;
    uint32_t channels_ = 0;
    uint32_t maxFrames_ = 0;
    // Copies of the input, channels_ x maxFrames_, for each sample size.
    std::vector<float> input32_;
    std::vector<double> input64_;
    // A block's events; a usual block's fit without allocating on the audio thread.
    static constexpr size_t kEventsPerBlock = 256;
    std::vector<clap::clap_event_param_value_t> blockEvents_;
    int valueRescans_ = 0;
    std::vector<std::pair<clap::clap_id, uint32_t>> timers_;
    clap::clap_id nextTimer_ = 1;
    std::vector<int> descriptors_;
};

}  // namespace claphost
