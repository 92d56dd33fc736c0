#pragma once

// A small VST3 host of our own: loads a bundle as any Linux or Windows host does, creates its effect and
// drives it through the VST3 interfaces. Used by orvalline-render, the tests and the snapshot tool.

#include "tools/host/SharedLibrary.h"
#include "vst3/controller.h"
#include "vst3/extensions.h"
#include "vst3/gui.h"
#include "vst3/messages.h"

#include <atomic>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vsthost {

// Reference counting shared by the host-side objects below; they live on the stack or in
// unique_ptrs, so the count only has to satisfy the plug-in's addRef/release pairs.
template <class Interface>
class HostObject : public Interface {
public:
    // Appended after the interface's slots, so the layout the plug-in sees is unchanged.
    virtual ~HostObject() = default;
    vst3::tresult queryInterface(const vst3::TUID interfaceId, void** object) override {
        if (!object) return vst3::kInvalidArgument;
        if (vst3::FUnknown::iid.matches(interfaceId) || Interface::iid.matches(interfaceId)) {
            *object = static_cast<Interface*>(this);
            addRef();
            return vst3::kResultOk;
        }
        *object = nullptr;
        return vst3::kNoInterface;
    }
    vst3::uint32 addRef() override { return ++references_; }
    vst3::uint32 release() override { return --references_; }

private:
    std::atomic<vst3::uint32> references_{1};
};

// A growable in-memory IBStream.
class MemoryStream final : public HostObject<vst3::IBStream> {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    vst3::tresult read(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesRead) override;
    vst3::tresult write(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesWritten) override;
    vst3::tresult seek(vst3::int64 position, vst3::int32 mode, vst3::int64* result) override;
    vst3::tresult tell(vst3::int64* position) override;
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    size_t position() const { return position_; }
    // From now on a read gives at most this many bytes, as some hosts' streams do.
    void limitReads(vst3::int32 bytesPerRead) { readLimit_ = bytesPerRead; }

private:
    std::vector<uint8_t> bytes_;
    size_t position_ = 0;
    vst3::int32 readLimit_ = std::numeric_limits<vst3::int32>::max();
};

class ParamValueQueue final : public HostObject<vst3::IParamValueQueue> {
public:
    explicit ParamValueQueue(vst3::ParamID id) : id_(id) {}
    vst3::ParamID getParameterId() override { return id_; }
    vst3::int32 getPointCount() override { return static_cast<vst3::int32>(points_.size()); }
    vst3::tresult getPoint(vst3::int32 index, vst3::int32& sampleOffset, vst3::ParamValue& value) override;
    vst3::tresult addPoint(vst3::int32 sampleOffset, vst3::ParamValue value, vst3::int32& index) override;

private:
    vst3::ParamID id_;
    std::vector<std::pair<vst3::int32, vst3::ParamValue>> points_;
};

// The parameter changes sent with one block. Allocates only while it is being filled.
class ParameterChanges final : public HostObject<vst3::IParameterChanges> {
public:
    vst3::int32 getParameterCount() override { return static_cast<vst3::int32>(queues_.size()); }
    vst3::IParamValueQueue* getParameterData(vst3::int32 index) override;
    vst3::IParamValueQueue* addParameterData(const vst3::ParamID& id, vst3::int32& index) override;
    // Adds one point for id at sampleOffset.
    void add(vst3::ParamID id, vst3::int32 sampleOffset, vst3::ParamValue normalized);
    void clear() { queues_.clear(); }

private:
    std::vector<std::unique_ptr<ParamValueQueue>> queues_;
};

// Records every edit the plug-in reports.
class EditRecorder final : public HostObject<vst3::IComponentHandler> {
public:
    struct Edit {
        enum class Kind { Begin, Perform, End } kind;
        vst3::ParamID id;
        vst3::ParamValue value;
    };
    vst3::tresult beginEdit(vst3::ParamID id) override;
    vst3::tresult performEdit(vst3::ParamID id, vst3::ParamValue valueNormalized) override;
    vst3::tresult endEdit(vst3::ParamID id) override;
    vst3::tresult restartComponent(vst3::int32 flags) override;
    // The edits as text, one entry each: "begin 3", "perform 3", "end 3".
    std::vector<std::string> log() const;
    std::vector<Edit> edits;
    std::vector<vst3::int32> restarts;
};

// An attribute list as a host fills it, for example with the channel context of a track.
// Binary values are not kept.
class AttributeList final : public HostObject<vst3::IAttributeList> {
public:
    vst3::tresult setInt(vst3::AttrID id, vst3::int64 value) override;
    vst3::tresult getInt(vst3::AttrID id, vst3::int64& value) override;
    vst3::tresult setFloat(vst3::AttrID id, double value) override;
    vst3::tresult getFloat(vst3::AttrID id, double& value) override;
    vst3::tresult setString(vst3::AttrID id, const vst3::TChar* text) override;
    vst3::tresult getString(vst3::AttrID id, vst3::TChar* text, vst3::uint32 sizeInBytes) override;
    vst3::tresult setBinary(vst3::AttrID, const void*, vst3::uint32) override { return vst3::kResultFalse; }
    vst3::tresult getBinary(vst3::AttrID, const void*&, vst3::uint32&) override { return vst3::kResultFalse; }

private:
    std::map<std::string, vst3::int64> ints_;
    std::map<std::string, double> floats_;
    std::map<std::string, std::u16string> strings_;
};

// The host context handed to initialize: an IHostApplication named "orvalline-host". Interface
// IDs it does not answer itself go to extra, if set (a test can pose as another host, or offer a
// run loop, that way).
class HostApplication final : public HostObject<vst3::IHostApplication> {
public:
    vst3::tresult queryInterface(const vst3::TUID interfaceId, void** object) override;
    vst3::tresult getName(vst3::String128 name) override;
    vst3::tresult createInstance(vst3::TUID cid, vst3::TUID interfaceId, void** object) override;
    vst3::FUnknown* extra = nullptr;
};

// A host run loop whose timers the caller fires by hand. Like some hosts, it keeps a reference to
// every handler it was given until it is destroyed, also after the handler was unregistered.
// File descriptors are not watched.
class RunLoop final : public HostObject<vst3::Linux::IRunLoop> {
public:
    RunLoop() = default;
    ~RunLoop() override;
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    vst3::tresult registerEventHandler(vst3::Linux::IEventHandler* handler, vst3::Linux::FileDescriptor fd) override;
    vst3::tresult unregisterEventHandler(vst3::Linux::IEventHandler* handler) override;
    vst3::tresult registerTimer(vst3::Linux::ITimerHandler* handler, vst3::Linux::TimerInterval milliseconds) override;
    vst3::tresult unregisterTimer(vst3::Linux::ITimerHandler* handler) override;

    struct Timer {
        vst3::Linux::ITimerHandler* handler;
        vst3::Linux::TimerInterval milliseconds;
    };
    // The timers registered now, in the order they came.
    const std::vector<Timer>& timers() const { return timers_; }
    // One onTimer to every registered timer.
    void fireTimers();
    // One onTimer to every handler the loop still holds, registered or not: a late call.
    void fireEveryHandler();

private:
    std::vector<Timer> timers_;
    std::vector<vst3::Linux::ITimerHandler*> held_;
};

// A loaded bundle: dlopen, ModuleEntry, GetPluginFactory; the reverse on destruction.
class Module {
public:
    // Empty on failure, with the reason in error.
    static std::unique_ptr<Module> load(const std::filesystem::path& bundle, std::string& error);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    vst3::IPluginFactory& factory() { return *factory_; }
    // The first "Audio Module Class" of the factory.
    bool findEffectClass(vst3::PClassInfo& info) const;

private:
    Module() = default;
    // Declared first, so the library is unloaded after the factory is released and the module left.
    std::unique_ptr<host::SharedLibrary> library_;
    vst3::IPluginFactory* factory_ = nullptr;
    bool (*exit_)() = nullptr;
};

// One effect instance of a module, initialised, with its processor and controller interfaces.
class Plugin {
public:
    // hostExtra: further interfaces of the host context (HostApplication::extra).
    static std::unique_ptr<Plugin> create(Module& module, std::string& error, vst3::FUnknown* hostExtra = nullptr);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    vst3::IComponent& component() { return *component_; }
    vst3::IAudioProcessor& processor() { return *processor_; }
    vst3::IEditController& controller() { return *controller_; }
    HostApplication& host() { return host_; }
    EditRecorder& edits() { return edits_; }
    // Another interface of the effect, or nullptr; the caller releases it.
    template <class Interface>
    Interface* query() {
        void* object = nullptr;
        return component_->queryInterface(Interface::iid.bytes, &object) == vst3::kResultOk
                   ? static_cast<Interface*>(object)
                   : nullptr;
    }

    // The parameter with this title, if any.
    bool findParameter(const std::string& title, vst3::ParameterInfo& info);
    std::string title(const vst3::ParameterInfo& info) const;
    std::string valueText(vst3::ParamID id);
    std::string units(const vst3::ParameterInfo& info) const;

    std::vector<uint8_t> saveState();
    bool restoreState(const std::vector<uint8_t>& bytes);

    // Bus arrangement, setupProcessing, setActive(true) and setProcessing(true); with keyChannels
    // (1 or 2) the second input bus as the key, activated.
    bool startProcessing(double sampleRate, int maxBlock, bool sample64, int inputChannels, int outputChannels,
                         int keyChannels = 0);
    void stopProcessing();
    // One block through process(); changes may be null, and so may key (the key bus's channels).
    vst3::tresult process(float* const* inputs, float* const* outputs, int frames, vst3::IParameterChanges* changes,
                          const float* const* key = nullptr);
    vst3::tresult process(double* const* inputs, double* const* outputs, int frames, vst3::IParameterChanges* changes,
                          const double* const* key = nullptr);

private:
    Plugin() = default;
    template <class Sample>
    vst3::tresult processBlock(Sample* const* inputs, Sample* const* outputs, int frames,
                               vst3::IParameterChanges* changes, vst3::int32 sampleSize, const Sample* const* key);

    HostApplication host_;
    EditRecorder edits_;
    vst3::IComponent* component_ = nullptr;
    vst3::IAudioProcessor* processor_ = nullptr;
    vst3::IEditController* controller_ = nullptr;
    int inputChannels_ = 0;
    int outputChannels_ = 0;
    int keyChannels_ = 0;
    bool processing_ = false;
};

}  // namespace vsthost
