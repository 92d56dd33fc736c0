#pragma once

#include "framework/ByteChunk.h"
#include "framework/Config.h"
#include "framework/EditorDelegate.h"
#include "framework/Parameter.h"
#include "vst3/controller.h"
#include "vst3/extensions.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace framework {

// What the host told the instance about the channel (track) it sits on.
struct ChannelContextInfo {
    std::string name;
    std::string uid;
    int64_t index = 0;
    uint32_t colour = 0;  // alpha in bits 24-31, then red, green, blue
    int64_t indexNamespaceOrder = 0;
    std::string indexNamespace;
    int64_t pluginLocation = 0;
};

// The plain half of a VST3 single-component effect: configuration, parameters, processing
// information, state, host edits and the editor plumbing. The VST3 object (Vst3Effect) checks
// the host's arguments and forwards here; a plug-in derives from this class and overrides hooks.
class PluginBase : public EditorDelegate {
public:
    static constexpr int kMaxChannels = 2;
    static constexpr vst3::ParamID kHostBypassId = 65536;

    explicit PluginBase(Config config);
    ~PluginBase() override;
    PluginBase(const PluginBase&) = delete;
    PluginBase& operator=(const PluginBase&) = delete;

    const Config& GetConfig() const { return config_; }
    bool AcceptsChannels(int inputs, int outputs) const;

    // ---- Parameters
    int NParams() const override { return static_cast<int>(params_.size()); }
    Parameter& GetParam(int index) override { return *params_[static_cast<size_t>(index)]; }
    const Parameter& GetParam(int index) const override { return *params_[static_cast<size_t>(index)]; }
    bool IsParamIndex(vst3::ParamID id) const { return id < params_.size(); }

    // [UI thread] The host sets a value (edit controller); runs the editor-side reaction.
    bool SetParamNormalizedFromHost(vst3::ParamID id, double normalized);
    // [any thread]
    double GetParamNormalized(vst3::ParamID id) const;
    // [UI thread] Display text of a normalised value, and the reverse. The reverse is the framework
    // rule: a continuous parameter parses a number; an enumeration or switch takes the value of the
    // display text that equals the text (0 when none does); the host bypass matches "off"/"on".
    std::string NormalizedToText(vst3::ParamID id, double normalized) const;
    virtual bool TextToNormalized(vst3::ParamID id, const std::string& text, double& normalized) const;

    // ---- Edits made in the editor, reported to the host [UI thread]
    void BeginInformHostOfParamChange(int index) override;
    void SendParameterValueFromUI(int index, double normalized) override;
    void EndInformHostOfParamChange(int index) override;
    // The host's handler, or nullptr; the VST3 object holds the reference.
    void SetComponentHandler(vst3::IComponentHandler* handler) { componentHandler_ = handler; }

    // ---- Host initialisation [UI thread]
    // Buses and parameters exist from construction, so the framework needs nothing from the
    // host here; plug-ins that look for host interfaces extend it and call it.
    virtual vst3::tresult Initialize(vst3::FUnknown* /*hostContext*/) { return vst3::kResultOk; }
    // An interface the plug-in answers besides the VST3 effect's own, or nullptr. The returned
    // object shares the effect's reference count (see ComObject).
    virtual vst3::FUnknown* QueryExtraInterface(const vst3::int8* iid);
    void SetComObject(vst3::FUnknown* object) { comObject_ = object; }
    vst3::FUnknown* ComObject() const { return comObject_; }

    // ---- Processing
    // [UI thread] Sample rate and largest block; allocates the 32-bit conversion buffers; resets.
    void SetupProcessing(double sampleRate, int maxBlockSize);
    // [any thread] Switching processing off resets the plug-in (never allocates).
    void SetProcessing(bool processing);
    // [audio thread] A change sent with a block; the host bypass turns on above 0.5.
    void ApplyParamChangeFromProcessor(vst3::ParamID id, double normalized);
    // [audio thread] One host block. Converts 32-bit buffers to 64-bit around the plug-in, passes
    // the input through while the host bypass is on, and never allocates.
    void ProcessHostBlock(const float* const* inputs, int inputChannels, float* const* outputs, int outputChannels,
                          int frames);
    void ProcessHostBlock(double* const* inputs, int inputChannels, double* const* outputs, int outputChannels,
                          int frames);

    // [UI thread] How many samples the output may still ring after the input fell silent.
    virtual int TailSamples() const { return 0; }

    double GetSampleRate() const { return sampleRate_; }
    int GetBlockSize() const { return maxBlockSize_; }
    int NInChansConnected() const { return inputsConnected_; }
    int NOutChansConnected() const { return outputsConnected_; }
    bool GetHostBypass() const { return hostBypass_.load(std::memory_order_relaxed); }

    // ---- State [any thread]
    // No state call touches the editor: the values it changed are shown by the next idle tick.
    // The component state: the plug-in's chunk, then the host-bypass flag.
    bool WriteComponentState(ByteChunk& chunk) const;
    // All or nothing: the state is applied, host bypass included, only when it is whole and the
    // flag follows it; false means nothing changed. taken, if given, receives how many bytes the
    // state took (the framework's copy of the flag after it included when present).
    bool ReadComponentState(const ByteChunk& chunk, int* taken = nullptr);
    // The framework's plain format: every parameter value in index order. Reading applies the
    // values only when all of them are there; it returns the end, or -1 with nothing changed.
    bool SerializeParams(ByteChunk& chunk) const;
    int UnserializeParams(const ByteChunk& chunk, int startPos);
    // Absurd sizes a host may send are refused before anything is allocated.
    static constexpr int kMaxBlockSize = 1 << 20;
    static constexpr int kMaxStateBytes = 1 << 20;
    static constexpr double kMinSampleRate = 1000.0;
    static constexpr double kMaxSampleRate = 1536000.0;

    // ---- Channel context [UI thread]
    void SetChannelContext(vst3::IAttributeList& list);
    ChannelContextInfo GetChannelContext() const;

    // ---- Editor plumbing [UI thread]
    // The plug-in supplies CreateGraphics and LayoutUI (EditorDelegate); the view sets the UI
    // pointer while the editor is open.
    void SetUI(IGraphics* graphics) override { ui_ = graphics; }
    IGraphics* GetUI() override { return ui_; }
    const IGraphics* GetUI() const { return ui_; }
    int EditorWidth() const override { return editorWidth_; }
    int EditorHeight() const override { return editorHeight_; }
    void SetEditorSize(int width, int height);

    // [UI thread] The 20 ms tick: editor-side reactions to values the audio thread received,
    // then the plug-in's OnIdle. The open editor's view drives it; with no editor open, a timer
    // on the host context's run loop does, when the host offers one (see Vst3Effect).
    void RunIdleTick();

protected:
    void AddParam(Parameter::Declaration declaration);
    // [any thread] Every parameter's value to the editor and its editor-side reaction with the
    // preset-recall source, in index order, on the next idle tick.
    void AnnounceAllParams();
    // [any thread]
    void SetHostBypass(bool on) { hostBypass_.store(on, std::memory_order_relaxed); }

    // ---- Hooks
    // [any thread] The state chunk; the default is the framework format. Reading applies a whole,
    // valid state and returns where it ends, or returns -1 having changed nothing; StateEnd says
    // the same without changing anything.
    virtual bool SerializeState(ByteChunk& chunk) const { return SerializeParams(chunk); }
    virtual int UnserializeState(const ByteChunk& chunk, int startPos) { return UnserializeParams(chunk, startPos); }
    virtual int StateEnd(const ByteChunk& chunk, int startPos) const { return ParamsEnd(chunk, startPos); }
    int ParamsEnd(const ByteChunk& chunk, int startPos) const;
    // [audio thread] One block of 64-bit audio; channel pointers up to kMaxChannels, of which
    // NInChansConnected()/NOutChansConnected() are connected.
    virtual void ProcessBlock(double** inputs, double** outputs, int frames) = 0;
    // [audio thread, or UI thread during setup] Sample rate or processing state changed.
    virtual void OnReset() {}
    // [UI thread] A value changed from outside the editor (host, automation, state): the open
    // editor's controls should show it.
    virtual void SendParameterValueToEditor(int /*index*/, double /*normalized*/) {}

private:
    void processConverted(const float* const* inputs, float* const* outputs, int offset, int frames);
    void passThrough(double* const* inputs, double* const* outputs, int frames) const;

    Config config_;
    std::vector<ChannelIO> channelIO_;
    std::vector<std::unique_ptr<Parameter>> params_;
    std::atomic<bool> hostBypass_{false};
    // Parameters that the host changed on the audio thread, and parameters that a state restore
    // set, one bit per index; the idle tick takes them and announces the changes.
    std::atomic<uint64_t> changedOnAudioThread_{0};
    std::atomic<uint64_t> recalledFromState_{0};

    vst3::IComponentHandler* componentHandler_ = nullptr;
    vst3::FUnknown* comObject_ = nullptr;

    double sampleRate_ = 44100.0;
    int maxBlockSize_ = 0;
    int inputsConnected_ = 0;
    int outputsConnected_ = 0;
    std::vector<double> conversion_;  // 2 x kMaxChannels buffers of maxBlockSize_ samples

    mutable std::mutex channelContextLock_;
    ChannelContextInfo channelContext_;

    IGraphics* ui_ = nullptr;
    int editorWidth_ = 0;
    int editorHeight_ = 0;
};

}  // namespace framework
