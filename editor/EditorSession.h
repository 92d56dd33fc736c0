#pragma once

// The instance's editor bookkeeping: the colour theme, the rebuild of the layout when "Order",
// "Left Model" or the theme change, the title and footer texts, the window scale, and the editor
// half of the idle tick. The instance owns one and hands it to the framework as its editor.

#include "editor/StatusTexts.h"
#include "framework/MeterSender.h"
#include "framework/PluginBase.h"
#include "framework/PluginEditor.h"
#include "framework/graphics/IGraphicsStructs.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace presets {
class PresetSession;
}
namespace updates {
class UpdateCheck;
}

namespace editor {

// What the editor reads from the instance besides its parameters.
class EditorSource {
public:
    // [UI thread] "#3: Vox", "#3", or empty when the host tells nothing about the track.
    virtual std::string trackLabel() const = 0;
    // [UI thread] The host track's colour as 0xRRGGBB, if it has one.
    virtual std::optional<uint32_t> trackColour() const = 0;
    // [any thread] The largest reduction of each stage since the last call, in dB.
    virtual float takeLeftStagePeakDb() = 0;
    virtual float takeKr2bPeakDb() = 0;
    // [any thread] The auto gain the engine applies now, in dB.
    virtual float autoGainDb() const = 0;
    // [any thread] Whether the key input brought a signal lately.
    virtual KeySignal keySignal() const = 0;

    // [UI thread] The undo history of the user's edits.
    virtual bool canUndo() const = 0;
    virtual bool canRedo() const = 0;
    virtual void undo() = 0;
    virtual void redo() = 0;
    // [UI thread] The two settings slots: which one the parameters show (0 A, 1 B), swapping them
    // as one user edit, and copying A's values into B.
    virtual int shownSlot() const = 0;
    virtual void swapSlots() = 0;
    virtual void copyAToB() = 0;

protected:
    ~EditorSource() = default;
};

class EditorSession final : public framework::PluginEditor {
public:
    EditorSession(framework::PluginBase& plugin, EditorSource& source, presets::PresetSession& presets,
                  updates::UpdateCheck& updates);
    EditorSession(const EditorSession&) = delete;
    EditorSession& operator=(const EditorSession&) = delete;

    // ---- The plug-in's editor, as the framework drives it [UI thread]
    std::unique_ptr<framework::IGraphics> CreateGraphics();
    void viewChanged(bool open) override;
    void LayoutUI(framework::IGraphics& graphics) override;
    void OnHostResize(int width, int height) override;
    bool OnEditorSizeConstraint(int& width, int& height) override;
    // The open editor shows the value; "Order" and "Left Model" may ask for a new layout, the
    // stage bypasses show or hide their shades.
    void OnParamChange(int index, framework::ChangeSource source) override;
    // Every 20 ms, with or without an editor: theme, layout, title, meters and footer.
    void OnIdle();
    void deliverMeterMessage(const framework::MeterMessage& message);

    // ---- Colour theme
    // [any thread]
    int colourThemeIndex() const { return colourThemeIndex_.load(); }
    bool relayoutRequested() const { return relayoutRequested_.load(); }
    // [UI thread] The theme's accent with the given alpha; under "DAW color" it follows the track.
    framework::IColor accentColour(int alpha) const;
    // [any thread] An unknown index becomes 0 ("Green"); a change rebuilds the editor on the
    // next idle tick.
    void setColourTheme(int index);

    // ---- Window size [UI thread]
    // Resizes the open editor to scale x its base size, within the editor's size limits.
    void setWindowScale(float scale);
    // The open editor's scale, else the scale of the stored window size, else 1.
    float currentWindowScale() const;
    // [any thread] The screen scale last seen by the open editor.
    float screenScale() const { return screenScale_.load(); }
    // [any thread] Logical editor size for the state chunk, as the UI thread last published it.
    std::pair<int, int> logicalEditorSize() const;
    // Publishes the logical editor size: the open editor's base size at its draw scale, else the
    // stored window size at the stored screen scale.
    void publishEditorSize();
    // [any thread] A state chunk's editor size (0 x 0 when it has none); another aspect becomes
    // the base size. It is kept for the next preset load and, while no editor is open, the window
    // size it gives is published at once and taken by the UI thread at the next tick.
    void restoreEditorSize(int width, int height);
    int restoredEditorWidth() const { return restoredEditorWidth_.load(); }
    int restoredEditorHeight() const { return restoredEditorHeight_.load(); }
    // A preset was loaded: the open editor shows the values and the window its stored scale.
    void showLoadedPreset();
    // Messages in the open editor; nothing happens without one.
    void ask(const std::string& caption, const std::string& question, std::function<void()> onYes);
    void tell(const std::string& caption, const std::string& text);
    void redrawAll();

    // ---- What the layout binds its controls to
    framework::PluginBase& plugin() { return plugin_; }
    EditorSource& source() { return source_; }
    presets::PresetSession& presets() { return presets_; }
    updates::UpdateCheck& updates() { return updates_; }

private:
    void showShade(const char* group, bool shown);
    float editorScreenScale() const;
    // [any thread] A restored logical size for the next editor, when none is open.
    void requestEditorSize(int width, int height);
    // Takes the window size a restore asked for, while no editor is open.
    void applyRequestedEditorSize();

    framework::PluginBase& plugin_;
    EditorSource& source_;
    presets::PresetSession& presets_;
    updates::UpdateCheck& updates_;

    std::atomic<float> screenScale_{1.0f};
    // Width and height packed into one cell, so readers on other threads see a matching pair.
    std::atomic<uint64_t> publishedEditorSize_{0};
    std::atomic<uint64_t> requestedEditorSize_{0};  // 0: no request
    std::atomic<bool> editorOpen_{false};
    std::atomic<int> restoredEditorWidth_{0};
    std::atomic<int> restoredEditorHeight_{0};
    std::atomic<int> colourThemeIndex_;
    std::atomic<bool> relayoutRequested_{false};
    std::atomic<int> laidOutOrder_{-1};
    std::atomic<int> laidOutLeftModel_{-1};
    int lastTrackColour_ = -1;
    std::string trackLabelText_;
    std::string footerText_;
};

}  // namespace editor
