#pragma once

#include "framework/PluginBase.h"
#include "vst3/controller.h"
#include "vst3/extensions.h"
#include "vst3/gui.h"
#include "vst3/messages.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace framework {

class RunLoopHandler;
#ifdef _WIN32
class Win32TimerLoop;
#endif

namespace detail {

// IComponent and IEditController both declare setState and getState with the same signature. A
// single class overriding them would give the host the component state as the controller state;
// these two bases route each interface's slots to functions of their own.
class ComponentStateSlots : public vst3::IComponent {
public:
    vst3::tresult setState(vst3::IBStream* state) final { return setComponentStream(state); }
    vst3::tresult getState(vst3::IBStream* state) final { return getComponentStream(state); }

protected:
    ~ComponentStateSlots() = default;
    virtual vst3::tresult setComponentStream(vst3::IBStream* state) = 0;
    virtual vst3::tresult getComponentStream(vst3::IBStream* state) = 0;
};

class ControllerStateSlots : public vst3::IEditController {
public:
    vst3::tresult setState(vst3::IBStream* state) final { return setControllerStream(state); }
    vst3::tresult getState(vst3::IBStream* state) final { return getControllerStream(state); }

protected:
    ~ControllerStateSlots() = default;
    virtual vst3::tresult setControllerStream(vst3::IBStream* state) = 0;
    virtual vst3::tresult getControllerStream(vst3::IBStream* state) = 0;
};

}  // namespace detail

// The VST3 single-component effect: one object that is the component, the audio processor and
// the edit controller, with unit info, MIDI mapping, connection point, process-context
// requirements, the channel-context listener and PreSonus' gain-reduction report. It checks the
// host's arguments, maps VST3's IDs and normalised values onto the plug-in's (a PluginBase)
// indices and plain values, and forwards; buses are one audio input "Input" and one output
// "Output". Besides the plug-in's parameters (ID = index) it publishes the host bypass, ID
// kHostBypassId, titled kHostBypassTitle, with the texts "off" and "on", and where the plug-in has factory
// programs, the root unit's program list kProgramListId of them with its program-change
// parameter kProgramChangeId, titled "Factory Preset" with the programs' names as its texts.
// Each entry point says which thread the host calls it on; none lets an exception out, and those
// that can allocate answer kOutOfMemory or kInternalError instead.
//
// The plug-in's 20 ms idle tick runs from the open editor's view while there is one; otherwise,
// from a timer on the host's run loop, found on the context given to initialize or else on the
// factory's host context.
class Vst3Effect final : public detail::ComponentStateSlots,
                         public vst3::IAudioProcessor,
                         public detail::ControllerStateSlots,
                         public vst3::IEditController2,
                         public vst3::IUnitInfo,
                         public vst3::IMidiMapping,
                         public vst3::IConnectionPoint,
                         public vst3::IProcessContextRequirements,
                         public vst3::ChannelContext::IInfoListener,
                         public vst3::IGainReductionInfo,
                         private HostEdits {
public:
    static constexpr vst3::ParamID kHostBypassId = 65536;
    static constexpr vst3::ParamID kProgramChangeId = 65537;
    static constexpr vst3::ProgramListID kProgramListId = 1;

    // [UI thread] Opens the plug-in's editor view, which drives the idle tick while it is open;
    // nullptr when there is none.
    using ViewFactory = vst3::IPlugView* (*)(PluginBase& plugin);

    // Takes the plug-in, how its editor view is made, and the factory's host context (may be
    // null, kept referenced); the new object has one reference, owned by the caller. [any thread]
    Vst3Effect(std::unique_ptr<PluginBase> plugin, ViewFactory makeView, vst3::FUnknown* factoryContext);
    Vst3Effect(const Vst3Effect&) = delete;
    Vst3Effect& operator=(const Vst3Effect&) = delete;

    PluginBase& plugin() { return *plugin_; }

    // FUnknown [any thread]
    vst3::tresult queryInterface(const vst3::TUID iid, void** object) override;
    vst3::uint32 addRef() override;
    vst3::uint32 release() override;

    // IPluginBase [UI thread]
    vst3::tresult initialize(vst3::FUnknown* context) override;
    vst3::tresult terminate() override;

    // IComponent [UI thread]
    vst3::tresult getControllerClassId(vst3::TUID classId) override;
    vst3::tresult setIoMode(vst3::IoMode mode) override;
    vst3::int32 getBusCount(vst3::MediaType type, vst3::BusDirection direction) override;
    vst3::tresult getBusInfo(vst3::MediaType type, vst3::BusDirection direction, vst3::int32 index,
                             vst3::BusInfo& bus) override;
    vst3::tresult getRoutingInfo(vst3::RoutingInfo& input, vst3::RoutingInfo& output) override;
    vst3::tresult activateBus(vst3::MediaType type, vst3::BusDirection direction, vst3::int32 index,
                              vst3::TBool state) override;
    vst3::tresult setActive(vst3::TBool state) override;
    // [any thread] Also while processing. Neither touches the editor; setState applies a state
    // only when it is whole (else kResultFalse and nothing changed) and leaves the stream just
    // after what it took.
    vst3::tresult setComponentStream(vst3::IBStream* state) override;
    vst3::tresult getComponentStream(vst3::IBStream* state) override;

    // IAudioProcessor [UI thread], except process and setProcessing
    // Exactly mono to mono or stereo to stereo; anything else is refused and the buses stay.
    vst3::tresult setBusArrangements(vst3::SpeakerArrangement* inputs, vst3::int32 numInputs,
                                     vst3::SpeakerArrangement* outputs, vst3::int32 numOutputs) override;
    vst3::tresult getBusArrangement(vst3::BusDirection direction, vst3::int32 index,
                                    vst3::SpeakerArrangement& arrangement) override;
    vst3::tresult canProcessSampleSize(vst3::int32 symbolicSampleSize) override;
    vst3::uint32 getLatencySamples() override;
    vst3::tresult setupProcessing(vst3::ProcessSetup& setup) override;
    // [any thread] Never allocates or locks.
    vst3::tresult setProcessing(vst3::TBool state) override;
    // [audio thread] Never allocates, locks or calls the system.
    vst3::tresult process(vst3::ProcessData& data) override;
    vst3::uint32 getTailSamples() override;

    // IEditController [UI thread]; the controller's own state is empty.
    vst3::tresult setComponentState(vst3::IBStream* state) override;
    vst3::tresult setControllerStream(vst3::IBStream* state) override;
    vst3::tresult getControllerStream(vst3::IBStream* state) override;
    vst3::int32 getParameterCount() override;
    vst3::tresult getParameterInfo(vst3::int32 paramIndex, vst3::ParameterInfo& info) override;
    vst3::tresult getParamStringByValue(vst3::ParamID id, vst3::ParamValue valueNormalized,
                                        vst3::String128 string) override;
    vst3::tresult getParamValueByString(vst3::ParamID id, vst3::TChar* string,
                                        vst3::ParamValue& valueNormalized) override;
    vst3::ParamValue normalizedParamToPlain(vst3::ParamID id, vst3::ParamValue valueNormalized) override;
    vst3::ParamValue plainParamToNormalized(vst3::ParamID id, vst3::ParamValue plainValue) override;
    // [any thread]
    vst3::ParamValue getParamNormalized(vst3::ParamID id) override;
    // [UI thread]
    vst3::tresult setParamNormalized(vst3::ParamID id, vst3::ParamValue value) override;
    vst3::tresult setComponentHandler(vst3::IComponentHandler* handler) override;
    vst3::IPlugView* createView(vst3::FIDString name) override;

    // IEditController2 [UI thread]
    vst3::tresult setKnobMode(vst3::KnobMode mode) override;
    vst3::tresult openHelp(vst3::TBool onlyCheck) override;
    vst3::tresult openAboutBox(vst3::TBool onlyCheck) override;

    // IUnitInfo [UI thread]: one root unit, with the factory programs' list when there are any.
    vst3::int32 getUnitCount() override;
    vst3::tresult getUnitInfo(vst3::int32 unitIndex, vst3::UnitInfo& info) override;
    vst3::int32 getProgramListCount() override;
    vst3::tresult getProgramListInfo(vst3::int32 listIndex, vst3::ProgramListInfo& info) override;
    vst3::tresult getProgramName(vst3::ProgramListID listId, vst3::int32 programIndex, vst3::String128 name) override;
    vst3::tresult getProgramInfo(vst3::ProgramListID listId, vst3::int32 programIndex, vst3::FIDString attributeId,
                                 vst3::String128 attributeValue) override;
    vst3::tresult hasProgramPitchNames(vst3::ProgramListID listId, vst3::int32 programIndex) override;
    vst3::tresult getProgramPitchName(vst3::ProgramListID listId, vst3::int32 programIndex, vst3::int16 midiPitch,
                                      vst3::String128 name) override;
    vst3::UnitID getSelectedUnit() override;
    vst3::tresult selectUnit(vst3::UnitID unitId) override;
    vst3::tresult getUnitByBus(vst3::MediaType type, vst3::BusDirection direction, vst3::int32 busIndex,
                               vst3::int32 channel, vst3::UnitID& unitId) override;
    vst3::tresult setUnitProgramData(vst3::int32 listOrUnitId, vst3::int32 programIndex, vst3::IBStream* data) override;

    // IMidiMapping [UI thread]
    vst3::tresult getMidiControllerAssignment(vst3::int32 busIndex, vst3::int16 channel,
                                              vst3::CtrlNumber controllerNumber, vst3::ParamID& id) override;

    // IConnectionPoint [UI thread]: a single component has no peer to talk to.
    vst3::tresult connect(vst3::IConnectionPoint* other) override;
    vst3::tresult disconnect(vst3::IConnectionPoint* other) override;
    vst3::tresult notify(vst3::IMessage* message) override;

    // IProcessContextRequirements [UI thread]
    vst3::uint32 getProcessContextRequirements() override;

    // ChannelContext::IInfoListener [UI thread]
    vst3::tresult setChannelContextInfos(vst3::IAttributeList* list) override;

    // IGainReductionInfo [any thread], answered only for a plug-in that reports gain reduction.
    double getGainReductionValueInDb() override;

private:
    ~Vst3Effect();
    // HostEdits [UI thread]: the editor's edits, to the host's component handler.
    void beginEdit(int index) override;
    void performEdit(int index, double value) override;
    void endEdit(int index) override;
    void valuesReloaded() override;
    // [audio thread]
    void applyParameterChanges(vst3::IParameterChanges& changes);
    // [UI thread]
    vst3::tresult fillBusInfo(vst3::BusDirection direction, vst3::int32 index, vst3::BusInfo& bus) const;
    // The audio buses: the main input and output, and the key input as a second input bus
    // ("Sidechain", auxiliary, inactive until the host activates it) where the plug-in has one.
    vst3::int32 audioBusCount(vst3::BusDirection direction) const;
    bool isAudioBus(vst3::MediaType type, vst3::BusDirection direction, vst3::int32 index) const;
    vst3::tresult fillParameterInfo(vst3::int32 paramIndex, vst3::ParameterInfo& info) const;
    std::optional<double> textToNormalized(vst3::ParamID id, const std::string& text) const;
    // [any thread] Whether the plug-in publishes the program-change parameter, and the program
    // a normalised value of it picks.
    bool hasPrograms() const { return programCount_ > 0; }
    int programFromNormalized(double normalized) const;
    double programToNormalized(int program) const;
    void startHostIdleTimer(vst3::FUnknown* context);
    void stopHostIdleTimer();

    std::atomic<vst3::uint32> references_{1};
    std::unique_ptr<PluginBase> plugin_;
    ViewFactory makeView_;
    vst3::FUnknown* factoryContext_ = nullptr;
    vst3::IComponentHandler* componentHandler_ = nullptr;
    vst3::Linux::IRunLoop* hostRunLoop_ = nullptr;
    RunLoopHandler* hostIdleTimer_ = nullptr;
#ifdef _WIN32
    // Windows hosts offer no run loop: the tick runs from a timer of the module's own, on the
    // thread that initialised the effect (the host's UI thread), served by its message loop.
    std::unique_ptr<Win32TimerLoop> moduleIdleTimer_;
#endif
    int programCount_ = 0;  // the plug-in's factory programs, counted once
    int inputChannels_ = 2;
    int outputChannels_ = 2;
    int keyChannels_ = 2;
    std::atomic<bool> keyActive_{false};
};

}  // namespace framework
