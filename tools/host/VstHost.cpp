/*
 * A minimal VST3 host for loading a bundle, creating its effect and driving it offline.
 * Module::load finds the platform's library inside the bundle, enters it and takes its factory.
 * Plugin::create makes the first class with the "Audio Module Class" category, initialises it with
 * a HostApplication, and takes its processor and controller from the same object. The expected
 * order is startProcessing, process blocks, stopProcessing. MemoryStream carries state and
 * ParameterChanges carries per-block parameter points. EditRecorder and RunLoop record what the
 * plug-in asks of the host, for callers to inspect or fire.
 */
#include "tools/host/VstHost.h"

#include "framework/Text.h"

#include <algorithm>
#include <cstring>

namespace vsthost {

// ---- MemoryStream

vst3::tresult MemoryStream::read(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesRead) {
    if (!buffer || numBytes < 0) return vst3::kInvalidArgument;
    // The count is capped by the request, by readLimit_ and by the bytes left. A position past the
    // end counts as zero left. Example: 10 bytes at position 8, numBytes 5, readLimit_ 4 gives
    // min(5, 4) = 4, then min(4, 2) = 2.
    const size_t count = std::min(static_cast<size_t>(std::min(numBytes, readLimit_)),
                                  bytes_.size() - std::min(position_, bytes_.size()));
    if (count > 0) std::memcpy(buffer, bytes_.data() + position_, count);
    // At the end, reads still return kResultOk with zero bytes read, so the reader sees the end
    // through numBytesRead.
    position_ += count;
    if (numBytesRead) *numBytesRead = static_cast<vst3::int32>(count);
    return vst3::kResultOk;
}

vst3::tresult MemoryStream::write(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesWritten) {
    if (!buffer || numBytes < 0) return vst3::kInvalidArgument;
    // Grows the buffer to cover the write; a write after seeking past the end also grows it over
    // the gap.
    if (bytes_.size() < position_ + static_cast<size_t>(numBytes))
        bytes_.resize(position_ + static_cast<size_t>(numBytes));
    std::memcpy(bytes_.data() + position_, buffer, static_cast<size_t>(numBytes));
    position_ += static_cast<size_t>(numBytes);
    if (numBytesWritten) *numBytesWritten = numBytes;
    return vst3::kResultOk;
}

vst3::tresult MemoryStream::seek(vst3::int64 position, vst3::int32 mode, vst3::int64* result) {
    vst3::int64 base = 0;
    // The base depends on the mode: 0 for kIBSeekSet, the current position for kIBSeekCur, the
    // size for kIBSeekEnd; any other mode is rejected.
    if (mode == vst3::kIBSeekCur)
        base = static_cast<vst3::int64>(position_);
    else if (mode == vst3::kIBSeekEnd)
        base = static_cast<vst3::int64>(bytes_.size());
    else if (mode != vst3::kIBSeekSet)
        return vst3::kInvalidArgument;
    // Only a negative target is refused, and it leaves the position unchanged. A target past the
    // end is kept. Example: 10 bytes, kIBSeekEnd with -3 gives 7.
    if (base + position < 0) return vst3::kResultFalse;
    position_ = static_cast<size_t>(base + position);
    if (result) *result = static_cast<vst3::int64>(position_);
    return vst3::kResultOk;
}

vst3::tresult MemoryStream::tell(vst3::int64* position) {
    if (!position) return vst3::kInvalidArgument;
    *position = static_cast<vst3::int64>(position_);
    return vst3::kResultOk;
}

// ---- Parameter changes

vst3::tresult ParamValueQueue::getPoint(vst3::int32 index, vst3::int32& sampleOffset, vst3::ParamValue& value) {
    // Valid indices run from 0 to getPointCount() - 1; any other index leaves both outputs
    // untouched.
    if (index < 0 || index >= getPointCount()) return vst3::kInvalidArgument;
    sampleOffset = points_[static_cast<size_t>(index)].first;
    value = points_[static_cast<size_t>(index)].second;
    return vst3::kResultOk;
}

vst3::tresult ParamValueQueue::addPoint(vst3::int32 sampleOffset, vst3::ParamValue value, vst3::int32& index) {
    // Points are neither sorted nor merged; they keep the order they were added in, so a caller
    // adds them by increasing sample offset.
    points_.emplace_back(sampleOffset, value);
    index = getPointCount() - 1;
    return vst3::kResultOk;
}

vst3::IParamValueQueue* ParameterChanges::getParameterData(vst3::int32 index) {
    if (index < 0 || index >= getParameterCount()) return nullptr;
    return queues_[static_cast<size_t>(index)].get();
}

vst3::IParamValueQueue* ParameterChanges::addParameterData(const vst3::ParamID& id, vst3::int32& index) {
    // A linear search keeps at most one queue per parameter ID. A second change to the same
    // parameter adds a point to its existing queue.
    for (size_t i = 0; i < queues_.size(); ++i)
        if (queues_[i]->getParameterId() == id) {
            index = static_cast<vst3::int32>(i);
            return queues_[i].get();
        }
    queues_.push_back(std::make_unique<ParamValueQueue>(id));
    index = getParameterCount() - 1;
    return queues_.back().get();
}

void ParameterChanges::add(vst3::ParamID id, vst3::int32 sampleOffset, vst3::ParamValue normalized) {
    vst3::int32 index = 0;
    // The same index variable takes the queue's index and then the point's; neither is used
    // afterwards.
    addParameterData(id, index)->addPoint(sampleOffset, normalized, index);
}

// ---- Component handler

vst3::tresult EditRecorder::beginEdit(vst3::ParamID id) {
    // Each call to beginEdit, performEdit or endEdit appends one entry, so edits holds the calls
    // in the order the plug-in made them.
    edits.push_back({Edit::Kind::Begin, id, 0.0});
    return vst3::kResultOk;
}

vst3::tresult EditRecorder::performEdit(vst3::ParamID id, vst3::ParamValue valueNormalized) {
    edits.push_back({Edit::Kind::Perform, id, valueNormalized});
    return vst3::kResultOk;
}

vst3::tresult EditRecorder::endEdit(vst3::ParamID id) {
    edits.push_back({Edit::Kind::End, id, 0.0});
    return vst3::kResultOk;
}

vst3::tresult EditRecorder::restartComponent(vst3::int32 flags) {
    // Flags are kept as passed, one entry per call, without combining repeated requests.
    restarts.push_back(flags);
    return vst3::kResultOk;
}

// Each line is the kind and the parameter ID, e.g. "perform 7". The performed value and restart
// requests do not appear.
std::vector<std::string> EditRecorder::log() const {
    std::vector<std::string> lines;
    for (const Edit& edit : edits) {
        const char* kind = edit.kind == Edit::Kind::Begin     ? "begin"
                           : edit.kind == Edit::Kind::Perform ? "perform"
                                                              : "end";
        lines.push_back(std::string(kind) + " " + std::to_string(edit.id));
    }
    return lines;
}

// ---- Host application

namespace {

// A missing attribute returns kResultFalse and leaves value as it was.
template <class Value>
vst3::tresult lookUp(const std::map<std::string, Value>& values, vst3::AttrID id, Value& value) {
    const auto it = values.find(id);
    if (it == values.end()) return vst3::kResultFalse;
    value = it->second;
    return vst3::kResultOk;
}

}  // namespace

vst3::tresult AttributeList::setInt(vst3::AttrID id, vst3::int64 value) {
    // Setting an existing ID overwrites its value.
    ints_[id] = value;
    return vst3::kResultOk;
}

vst3::tresult AttributeList::getInt(vst3::AttrID id, vst3::int64& value) { return lookUp(ints_, id, value); }

vst3::tresult AttributeList::setFloat(vst3::AttrID id, double value) {
    floats_[id] = value;
    return vst3::kResultOk;
}

vst3::tresult AttributeList::getFloat(vst3::AttrID id, double& value) { return lookUp(floats_, id, value); }

vst3::tresult AttributeList::setString(vst3::AttrID id, const vst3::TChar* text) {
    if (!text) return vst3::kInvalidArgument;
    strings_[id] = text;
    return vst3::kResultOk;
}

// The copy is cut to fit the buffer and always terminated. Example: sizeInBytes 10 with 2-byte
// TChar gives 5 units, so at most 4 characters plus the terminator. A buffer smaller than one
// TChar is refused.
vst3::tresult AttributeList::getString(vst3::AttrID id, vst3::TChar* text, vst3::uint32 sizeInBytes) {
    const auto it = strings_.find(id);
    if (it == strings_.end() || !text || sizeInBytes < sizeof(vst3::TChar)) return vst3::kResultFalse;
    const size_t count = std::min<size_t>(it->second.size(), sizeInBytes / sizeof(vst3::TChar) - 1);
    std::copy_n(it->second.data(), count, text);
    text[count] = u'\0';
    return vst3::kResultOk;
}

vst3::tresult HostApplication::queryInterface(const vst3::TUID interfaceId, void** object) {
    // The host's own interfaces are tried first; only an interface it lacks is asked of the extra
    // object passed to Plugin::create.
    const vst3::tresult own = HostObject<vst3::IHostApplication>::queryInterface(interfaceId, object);
    if (own == vst3::kNoInterface && extra) return extra->queryInterface(interfaceId, object);
    return own;
}

vst3::tresult HostApplication::getName(vst3::String128 name) {
    framework::copyToUtf16Field("orvalline-host", name, 128);
    return vst3::kResultOk;
}

vst3::tresult HostApplication::createInstance(vst3::TUID, vst3::TUID, void** object) {
    // The output is cleared so that a caller checking the pointer does not use an old value.
    if (object) *object = nullptr;
    return vst3::kNotImplemented;
}

// ---- Run loop

RunLoop::~RunLoop() {
    // Each handler in held_ was addRef'd exactly once, however many timers it registered, so it is
    // released once here.
    for (vst3::Linux::ITimerHandler* handler : held_)
        handler->release();
}

// File-descriptor handlers are not supported; registering one always fails.
vst3::tresult RunLoop::registerEventHandler(vst3::Linux::IEventHandler*, vst3::Linux::FileDescriptor) {
    return vst3::kNotImplemented;
}

vst3::tresult RunLoop::unregisterEventHandler(vst3::Linux::IEventHandler*) { return vst3::kNotImplemented; }

vst3::tresult RunLoop::registerTimer(vst3::Linux::ITimerHandler* handler, vst3::Linux::TimerInterval milliseconds) {
    if (!handler) return vst3::kInvalidArgument;
    // held_ keeps a handler and its reference until the run loop is destroyed, even after all its
    // timers are unregistered. timers_ may hold several entries for one handler.
    if (std::find(held_.begin(), held_.end(), handler) == held_.end()) {
        handler->addRef();
        held_.push_back(handler);
    }
    timers_.push_back({handler, milliseconds});
    return vst3::kResultOk;
}

vst3::tresult RunLoop::unregisterTimer(vst3::Linux::ITimerHandler* handler) {
    // Only the first timer with this handler is removed; others for the same handler stay
    // registered.
    const auto found =
        std::find_if(timers_.begin(), timers_.end(), [&](const Timer& timer) { return timer.handler == handler; });
    if (found == timers_.end()) return vst3::kInvalidArgument;
    timers_.erase(found);
    return vst3::kResultOk;
}

void RunLoop::fireTimers() {
    // A copy: a handler may unregister itself.
    const std::vector<Timer> due = timers_;
    // The interval is ignored, so each registered timer fires once per call. A handler with two
    // timers fires twice.
    for (const Timer& timer : due)
        timer.handler->onTimer();
}

// Reaches every handler ever registered, once each, including those whose timers were
// unregistered.
void RunLoop::fireEveryHandler() {
    for (vst3::Linux::ITimerHandler* handler : held_)
        handler->onTimer();
}

// ---- Module

namespace {

// Where a bundle keeps its module, and how the module is entered and left, on this platform.
#ifdef _WIN32
constexpr const char* kModuleFolder = "x86_64-win";
constexpr const char* kModuleSuffix = ".vst3";
constexpr const char* kEntryName = "InitDll";
constexpr const char* kExitName = "ExitDll";
// On Windows InitDll takes no arguments; on other platforms ModuleEntry receives the library
// handle.
bool enterModule(const host::SharedLibrary& library) {
    auto entry = reinterpret_cast<bool (*)()>(library.symbol(kEntryName));
    return entry && entry();
}
#else
constexpr const char* kModuleFolder = "x86_64-linux";
constexpr const char* kModuleSuffix = ".so";
constexpr const char* kEntryName = "ModuleEntry";
constexpr const char* kExitName = "ModuleExit";
bool enterModule(const host::SharedLibrary& library) {
    auto entry = reinterpret_cast<bool (*)(void*)>(library.symbol(kEntryName));
    return entry && entry(library.handle());
}
#endif

}  // namespace

std::unique_ptr<Module> Module::load(const std::filesystem::path& bundle, std::string& error) {
    // Example: the bundle "Delay.vst3" gives "Delay.vst3/Contents/x86_64-linux/Delay.so", since
    // stem() drops the ".vst3".
    std::filesystem::path library = bundle / "Contents" / kModuleFolder / bundle.stem();
    library += kModuleSuffix;
    // The error_code overload makes a missing or unreadable path return false instead of throwing.
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(library, ignored)) {
        error = "no VST3 bundle at " + bundle.string() + " (missing " + library.string() + ")";
        return nullptr;
    }
    // The module exists before any symbol is taken, so each early return lets the destructor
    // release what was obtained so far.
    std::unique_ptr<Module> module(new Module);
    module->library_ = host::SharedLibrary::open(library, error);
    if (!module->library_) return nullptr;
    using FactoryFunction = vst3::IPluginFactory* (*)();
    auto getFactory = reinterpret_cast<FactoryFunction>(module->library_->symbol("GetPluginFactory"));
    module->exit_ = reinterpret_cast<bool (*)()>(module->library_->symbol(kExitName));
    if (!module->library_->symbol(kEntryName) || !getFactory || !module->exit_) {
        error = library.string() + " lacks " + kEntryName + ", " + kExitName + " or GetPluginFactory";
        return nullptr;
    }
    if (!enterModule(*module->library_)) {
        // Cleared so that the destructor does not call the exit function of a module whose entry
        // failed.
        module->exit_ = nullptr;
        error = std::string(kEntryName) + " of " + library.string() + " failed";
        return nullptr;
    }
    module->factory_ = getFactory();
    if (!module->factory_) {
        error = library.string() + " returned no plug-in factory";
        return nullptr;
    }
    return module;
}

Module::~Module() {
    // The factory is released before the exit function runs. library_ is destroyed after this
    // body, so the library is unloaded last.
    if (factory_) factory_->release();
    if (exit_) exit_();
}

// Returns the first class whose category matches exactly, with its details in info. When none
// matches, info holds whatever the last getClassInfo wrote.
bool Module::findEffectClass(vst3::PClassInfo& info) const {
    const vst3::int32 count = factory_->countClasses();
    for (vst3::int32 i = 0; i < count; ++i)
        if (factory_->getClassInfo(i, &info) == vst3::kResultOk &&
            std::strcmp(info.category, "Audio Module Class") == 0)
            return true;
    return false;
}

// ---- Plugin

std::unique_ptr<Plugin> Plugin::create(Module& module, std::string& error, vst3::FUnknown* hostExtra) {
    vst3::PClassInfo info{};
    if (!module.findEffectClass(info)) {
        error = "the module has no audio effect class";
        return nullptr;
    }
    std::unique_ptr<Plugin> plugin(new Plugin);
    void* object = nullptr;
    // The object is asked for IComponent, and the single reference it returns is owned by the
    // Plugin.
    if (module.factory().createInstance(info.cid, vst3::IComponent::iid.bytes, &object) != vst3::kResultOk || !object) {
        error = "the factory could not create the effect";
        return nullptr;
    }
    plugin->component_ = static_cast<vst3::IComponent*>(object);
    // extra is set before initialize, so the plug-in can already query it during initialisation.
    plugin->host_.extra = hostExtra;
    // On this and later failures the Plugin destructor still terminates and releases the
    // component.
    if (plugin->component_->initialize(&plugin->host_) != vst3::kResultOk) {
        error = "the effect refused to initialise";
        return nullptr;
    }
    plugin->processor_ = plugin->query<vst3::IAudioProcessor>();
    plugin->controller_ = plugin->query<vst3::IEditController>();
    if (!plugin->processor_ || !plugin->controller_) {
        error = "the effect is not a single-component audio processor";
        return nullptr;
    }
    // The controller reports its edits and restart requests to edits_, which the destructor
    // detaches again before releasing the controller.
    plugin->controller_->setComponentHandler(&plugin->edits_);
    return plugin;
}

Plugin::~Plugin() {
    // Processing is stopped first, and the component is terminated only after the processor and
    // controller references are released.
    if (processing_) stopProcessing();
    if (controller_) {
        controller_->setComponentHandler(nullptr);
        controller_->release();
    }
    if (processor_) processor_->release();
    if (component_) {
        component_->terminate();
        component_->release();
    }
}

std::string Plugin::title(const vst3::ParameterInfo& info) const { return framework::fromUtf16Field(info.title, 128); }

std::string Plugin::units(const vst3::ParameterInfo& info) const { return framework::fromUtf16Field(info.units, 128); }

// Returns the first parameter whose title matches exactly and that is not the bypass parameter;
// info then holds its details.
bool Plugin::findParameter(const std::string& wanted, vst3::ParameterInfo& info) {
    const vst3::int32 count = controller_->getParameterCount();
    for (vst3::int32 i = 0; i < count; ++i)
        if (controller_->getParameterInfo(i, info) == vst3::kResultOk && title(info) == wanted &&
            (info.flags & vst3::ParameterInfo::kIsBypass) == 0)
            return true;
    return false;
}

std::string Plugin::valueText(vst3::ParamID id) {
    vst3::String128 text{};
    // Shows the parameter's current normalised value as the controller formats it; on failure the
    // result is an empty string.
    if (controller_->getParamStringByValue(id, controller_->getParamNormalized(id), text) != vst3::kResultOk) return {};
    return framework::fromUtf16Field(text, 128);
}

std::vector<uint8_t> Plugin::saveState() {
    MemoryStream stream;
    // A failure also yields an empty vector, which callers cannot tell apart from an empty state.
    if (component_->getState(&stream) != vst3::kResultOk) return {};
    return stream.bytes();
}

bool Plugin::restoreState(const std::vector<uint8_t>& bytes) {
    MemoryStream stream(bytes);
    if (component_->setState(&stream) != vst3::kResultOk) return false;
    // A fresh stream starts again at the first byte, because the component's read advanced the
    // first stream's position.
    MemoryStream again(bytes);
    return controller_->setComponentState(&again) == vst3::kResultOk;
}

bool Plugin::startProcessing(double sampleRate, int maxBlock, bool sample64, int inputChannels, int outputChannels,
                             int keyChannels) {
    // One channel means mono; any other count, zero included, means stereo.
    auto arrangement = [](int channels) { return channels == 1 ? vst3::SpeakerArr::kMono : vst3::SpeakerArr::kStereo; };
    vst3::SpeakerArrangement in[2] = {arrangement(inputChannels), arrangement(keyChannels)};
    vst3::SpeakerArrangement out = arrangement(outputChannels);
    const vst3::int32 inputBuses = keyChannels > 0 ? 2 : 1;
    // The arrangement must be accepted with kResultTrue. The key entry of in is passed only when
    // keyChannels is positive, since the count is then 2.
    if (processor_->setBusArrangements(in, inputBuses, &out, 1) != vst3::kResultTrue) return false;
    // Bus 1 is the second audio input, the key bus, which is switched on only when key channels
    // were asked for.
    if (keyChannels > 0 && component_->activateBus(vst3::kAudio, vst3::kInput, 1, 1) != vst3::kResultOk) return false;
    vst3::ProcessSetup setup{vst3::kOffline, sample64 ? vst3::kSample64 : vst3::kSample32, maxBlock, sampleRate};
    if (processor_->setupProcessing(setup) != vst3::kResultOk) return false;
    // The results of setActive and setProcessing are not checked; processing_ becomes true either
    // way.
    component_->setActive(1);
    processor_->setProcessing(1);
    inputChannels_ = inputChannels;
    outputChannels_ = outputChannels;
    keyChannels_ = keyChannels;
    processing_ = true;
    return true;
}

void Plugin::stopProcessing() {
    // Undoes startProcessing in reverse order: processing off, then deactivate.
    processor_->setProcessing(0);
    component_->setActive(0);
    processing_ = false;
}

template <class Sample>
vst3::tresult Plugin::processBlock(Sample* const* inputs, Sample* const* outputs, int frames,
                                   vst3::IParameterChanges* changes, vst3::int32 sampleSize, const Sample* const* key) {
    vst3::AudioBusBuffers in[2] = {};
    vst3::AudioBusBuffers out{};
    in[0].numChannels = inputChannels_;
    // With no key buffers the second bus has zero channels, yet numInputs below still counts it
    // whenever the key bus was activated.
    in[1].numChannels = key ? keyChannels_ : 0;
    out.numChannels = outputChannels_;
    // Chooses the 32- or 64-bit buffer fields at compile time. The const_casts are needed because
    // AudioBusBuffers holds non-const channel pointers.
    if constexpr (sizeof(Sample) == sizeof(float)) {
        in[0].channelBuffers32 = const_cast<float**>(inputs);
        in[1].channelBuffers32 = const_cast<float**>(key);
        out.channelBuffers32 = const_cast<float**>(outputs);
    } else {
        in[0].channelBuffers64 = const_cast<double**>(inputs);
        in[1].channelBuffers64 = const_cast<double**>(key);
        out.channelBuffers64 = const_cast<double**>(outputs);
    }
    vst3::ProcessData data{};
    data.processMode = vst3::kOffline;
    data.symbolicSampleSize = sampleSize;
    data.numSamples = frames;
    // A host that activated the key bus hands it with every block.
    data.numInputs = keyChannels_ > 0 ? 2 : 1;
    data.numOutputs = 1;
    data.inputs = in;
    data.outputs = &out;
    data.inputParameterChanges = changes;
    return processor_->process(data);
}

vst3::tresult Plugin::process(float* const* inputs, float* const* outputs, int frames, vst3::IParameterChanges* changes,
                              const float* const* key) {
    // The symbolic sample size passed matches the buffer type, so the plug-in reads the fields
    // that were filled.
    return processBlock(inputs, outputs, frames, changes, vst3::kSample32, key);
}

vst3::tresult Plugin::process(double* const* inputs, double* const* outputs, int frames,
                              vst3::IParameterChanges* changes, const double* const* key) {
    return processBlock(inputs, outputs, frames, changes, vst3::kSample64, key);
}

}  // namespace vsthost
