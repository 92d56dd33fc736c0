#pragma once

#include "framework/ByteChunk.h"
#include "framework/Config.h"
#include "framework/EditorDelegate.h"
#include "framework/HostContext.h"
#include "framework/Parameter.h"
#include "framework/PluginEditor.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace framework {

// The title of the host's bypass where a format lists it as a parameter (VST3, CLAP): apart from
// a plug-in's own "Bypass", so that users can tell the two apart in the host's lists.
inline constexpr const char* kHostBypassTitle = "Host Bypass";

// The format-neutral plug-in: configuration, parameters, processing, state, host edits and the
// editor plumbing, in plain parameter indices and plain values. A format wrapper (framework/vst3,
// framework/lv2) maps its host's calls onto it; a plug-in derives from this class and overrides
// the hooks.
class PluginBase : public EditorDelegate {
public:
    static constexpr int kMaxChannels = 2;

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
    bool IsParamIndex(int64_t index) const { return index >= 0 && index < NParams(); }

    // [UI thread] The host sets a value outside the audio stream (a controller, a UI's port);
    // the editor shows it and reacts at once.
    void SetParamFromHost(int index, double value);
    // [audio thread] The host sets a value with a block; the editor shows it and reacts at the
    // next idle tick. Never allocates or locks.
    void SetParamFromProcessor(int index, double value);
    // [any thread] The host's own bypass (VST3's bypass parameter, LV2's lv2:enabled). The plug-in
    // keeps processing while it is on: ProcessBlock fades to the input and then passes it through.
    // Formats that list it among the parameters title it kHostBypassTitle.
    void SetHostBypass(bool on) { hostBypass_.store(on, std::memory_order_relaxed); }
    bool GetHostBypass() const { return hostBypass_.load(std::memory_order_relaxed); }

    // ---- Edits made in the editor, reported to the host [UI thread]
    void BeginInformHostOfParamChange(int index) override;
    void SendParameterValueFromUI(int index, double normalized) override;
    void EndInformHostOfParamChange(int index) override;
    // A plain value as a user edit inside Begin/End: stored, reported to the host and shown, as
    // SendParameterValueFromUI does, without a trip through the normalised range.
    void SetParamFromUI(int index, double value);
    // Where the edits go, or nullptr; the wrapper keeps it alive while it is set.
    void SetHostEdits(HostEdits* edits) { hostEdits_ = edits; }

    // ---- Factory programs: presets the host lists and chooses by index (a VST3 program list)
    // [any thread] How many there are, and their names.
    virtual int NFactoryPrograms() const { return 0; }
    virtual std::string FactoryProgramName(int /*index*/) const { return {}; }
    // [UI thread] The host chose a program: it is loaded as the host's choice, so the values
    // reach the host as a reload at the next idle tick rather than as edits. False when there is
    // no such program or its state was refused.
    bool SelectFactoryProgram(int index);
    // [audio thread] The host chose a program with a block: it is loaded at the next idle tick,
    // unless it is the one chosen last. Never allocates or locks.
    void RequestFactoryProgram(int index);
    // [any thread] The program the host chose last; 0 before any.
    int SelectedFactoryProgram() const { return selectedProgram_.load(std::memory_order_relaxed); }

    // ---- The host's track [UI thread]
    // A host's own account of the track, when it offers one; replaces any earlier one.
    void SetHostTrack(std::unique_ptr<HostTrack> track) { hostTrack_ = std::move(track); }
    const HostTrack* GetHostTrack() const { return hostTrack_.get(); }
    // What the host said about the channel last; a wrapper merges partial news into it.
    void SetChannelContext(ChannelContextInfo info);
    ChannelContextInfo GetChannelContext() const;

    // [any thread] The gain reduction to report to hosts that ask, as a negative dB value; nothing
    // when the plug-in reports none. Never allocates or locks.
    virtual std::optional<double> ReportedGainReductionDb() const { return std::nullopt; }

    // ---- Processing
    // [UI thread] Sample rate and largest block; allocates the 32-bit conversion buffers; resets.
    void SetupProcessing(double sampleRate, int maxBlockSize);
    // [any thread] Switching processing off resets the plug-in (never allocates).
    void SetProcessing(bool processing);
    // [audio thread] One host block, with the channels of the key input when the plug-in has one
    // and the host connects it (keyChannels 0 otherwise). Converts 32-bit buffers to 64-bit around
    // the plug-in and never allocates.
    void ProcessHostBlock(const float* const* inputs, int inputChannels, float* const* outputs, int outputChannels,
                          int frames, const float* const* key = nullptr, int keyChannels = 0);
    void ProcessHostBlock(double* const* inputs, int inputChannels, double* const* outputs, int outputChannels,
                          int frames, const double* const* key = nullptr, int keyChannels = 0);

    // [UI thread] How many samples the output may still ring after the input fell silent.
    virtual int TailSamples() const { return 0; }

    double GetSampleRate() const { return sampleRate_; }
    int GetBlockSize() const { return maxBlockSize_; }
    int NInChansConnected() const { return inputsConnected_; }
    int NOutChansConnected() const { return outputsConnected_; }
    // [audio thread] The key input's channels during ProcessBlock: NKeyChansConnected() of them
    // (0 when the host connects none).
    int NKeyChansConnected() const { return keyConnected_; }
    const double* const* KeyInputs() const { return key_; }

    // ---- State [any thread]
    // No state call touches the editor: the values it changed are shown by the next idle tick.
    // The component state: the plug-in's chunk, then the host-bypass flag, then, when the plug-in
    // keeps any, its trailing settings as one block after the framework's copy of the flag:
    //   magic "LST1" | length L | L bytes of the plug-in's own
    // A reader that stops at the flag never sees the block.
    static constexpr int32_t kTrailerMagic = 0x4C535431;
    bool WriteComponentState(ByteChunk& chunk) const;
    // All or nothing: the state is applied, host bypass included, only when it is whole and the
    // flag follows it, and a trailing block, when one begins after the framework's copy of the
    // flag, is whole and one the plug-in reads; false means nothing changed. Bytes there that do
    // not begin with the block's magic are a host's own and left alone. taken, if given,
    // receives how many bytes the state took (the framework's copy of the flag and the trailing
    // block included when present).
    bool ReadComponentState(const ByteChunk& chunk, int* taken = nullptr);
    // The component state with the settings (what it holds besides the parameter values and the
    // host bypass) of another component state, which an instance of the same plug-in wrote: how
    // a UI running its own instance hands its settings to the processing instance. False, with
    // nothing written, when the other state is not one the plug-in reads.
    bool WriteComponentStateWithSettingsOf(const ByteChunk& settings, ByteChunk& chunk) const;
    // Ends the plug-in's chunk (SerializeState) as a component state: the host-bypass flag.
    static void AppendHostBypassFlag(ByteChunk& chunk, bool on) { chunk.putInt32(on ? 1 : 0); }
    // The framework's plain format: every parameter value in index order, which a component state
    // follows with the host-bypass flag. Reading takes it only when the blob is exactly that long,
    // every value is within its parameter's range and the flag is 0 or 1; it returns the end of
    // the values, or -1 with nothing changed.
    bool SerializeParams(ByteChunk& chunk) const;
    int UnserializeParams(const ByteChunk& chunk, int startPos);
    // Absurd sizes a host may send are refused before anything is allocated.
    static constexpr int kMaxBlockSize = 1 << 20;
    static constexpr int kMaxStateBytes = 1 << 20;
    static constexpr double kMinSampleRate = 1000.0;
    static constexpr double kMaxSampleRate = 1536000.0;

    // ---- Editor plumbing [UI thread]
    // The plug-in's editor, which the view's calls and every parameter change go to; it must
    // outlive its use here. The plug-in supplies CreateGraphics; the view sets the UI pointer
    // while the editor is open.
    void SetEditor(PluginEditor* editor) { editor_ = editor; }
    void LayoutUI(IGraphics& graphics) override;
    void SetUI(IGraphics* graphics) override;
    bool OnEditorSizeConstraint(int& width, int& height) override;
    void OnHostResize(int width, int height) override;
    void OnParamChangeUI(int index, ChangeSource source) override;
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
    // ---- Hooks
    // [any thread] The state chunk; the default is the framework format. Reading applies a whole,
    // valid state and returns where it ends, or returns -1 having changed nothing; StateEnd says
    // the same without changing anything.
    virtual bool SerializeState(ByteChunk& chunk) const { return SerializeParams(chunk); }
    virtual int UnserializeState(const ByteChunk& chunk, int startPos) { return UnserializeParams(chunk, startPos); }
    virtual int StateEnd(const ByteChunk& chunk, int startPos) const { return ParamsEnd(chunk, startPos); }
    // The state chunk with the settings of the chunk at the start of settings; false when that
    // one does not read. The framework format holds no settings.
    virtual bool SerializeStateWithSettingsOf(const ByteChunk& settings, ByteChunk& chunk) const {
        return StateEnd(settings, 0) >= 0 && SerializeState(chunk);
    }
    int ParamsEnd(const ByteChunk& chunk, int startPos) const;
    // Trailing settings that travel with the component state but not with the state chunk (which
    // presets hold too). Writing nothing leaves the component state without a trailing block.
    // TrailerIsReadable is asked before anything is applied; UnserializeTrailer then receives the
    // block's bytes, or nullptr when the state has none, after the state was applied.
    virtual void SerializeTrailer(ByteChunk& /*payload*/) const {}
    virtual bool TrailerIsReadable(const ByteChunk& /*payload*/) const { return false; }
    virtual void UnserializeTrailer(const ByteChunk* /*payload*/) {}
    // [audio thread] One block of 64-bit audio; channel pointers up to kMaxChannels, of which
    // NInChansConnected()/NOutChansConnected() are connected. Runs while the host bypass is on too:
    // the plug-in then glides to its input without a click and passes it through once there.
    virtual void ProcessBlock(double** inputs, double** outputs, int frames) = 0;
    // [audio thread, or UI thread during setup] Sample rate or processing state changed.
    virtual void OnReset() {}
    // [UI thread] Loads a factory program without reporting edits; false when it could not.
    virtual bool LoadFactoryProgram(int /*index*/) { return false; }

private:
    void reportEditFromUI(int index);
    struct Trailer {
        enum class Kind { None, Whole, Damaged } kind = Kind::None;
        ByteChunk payload;
        int end = 0;
    };
    // The trailing block of a component state whose flag ends at afterFlag.
    Trailer trailerOf(const ByteChunk& state, int afterFlag) const;
    static void appendTrailer(ByteChunk& chunk, const ByteChunk& payload);
    int storedParamCount(const ByteChunk& chunk, int startPos) const;
    void processConverted(const float* const* inputs, float* const* outputs, const float* const* key, int offset,
                          int frames);
    template <class Sample>
    void connectKey(const Sample* const* key, int keyChannels);
    double* conversionBuffer(int index) {
        return conversion_.data() + static_cast<size_t>(index) * static_cast<size_t>(maxBlockSize_);
    }

    Config config_;
    std::vector<ChannelIO> channelIO_;
    std::vector<std::unique_ptr<Parameter>> params_;
    std::atomic<bool> hostBypass_{false};
    std::atomic<int> selectedProgram_{0};
    std::atomic<int> requestedProgram_{-1};  // from the audio thread; -1 for none
    bool valuesReloaded_ = false;            // [UI thread] a program was loaded since the last tick
    // Parameters that the host changed on the audio thread, and parameters that a state restore
    // set, one bit per index; the idle tick takes them and announces the changes.
    std::atomic<uint64_t> changedOnAudioThread_{0};
    std::atomic<uint64_t> recalledFromState_{0};

    HostEdits* hostEdits_ = nullptr;
    std::unique_ptr<HostTrack> hostTrack_;

    double sampleRate_ = 44100.0;
    int maxBlockSize_ = 0;
    int inputsConnected_ = 0;
    int outputsConnected_ = 0;
    int keyConnected_ = 0;
    const double* key_[kMaxChannels] = {};
    // kMaxChannels buffers of maxBlockSize_ samples each for the input, the output and the key.
    std::vector<double> conversion_;

    mutable std::mutex channelContextLock_;
    ChannelContextInfo channelContext_;

    PluginEditor* editor_ = nullptr;
    IGraphics* ui_ = nullptr;
    int editorWidth_ = 0;
    int editorHeight_ = 0;
};

}  // namespace framework
