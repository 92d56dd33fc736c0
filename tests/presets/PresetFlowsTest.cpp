#include "core/Orvalline.h"
#include "framework/graphics/IGraphics.h"
#include "presets/Base64.h"
#include "presets/FactoryPresets.h"
#include "presets/PresetStore.h"
#include "product/Parameters.h"
#include "tests/support/EditorFixture.h"
#include "tests/support/StateChunkBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

using enum product::ParamIndex;

namespace fs = std::filesystem;
using framework::MessageBoxButtons;
using framework::MessageBoxResult;
using testsupport::contentOf;

namespace {

// The preset name and modified flag stored in a state chunk.
std::pair<std::string, int32_t> nameAndMarkerOf(const std::vector<std::uint8_t>& state) {
    const std::optional<presets::StateChunk> chunk = testsupport::readStateChunk(state);
    EXPECT_TRUE(chunk);
    return chunk ? std::make_pair(chunk->presetName, chunk->presetModified ? 1 : 0) : std::make_pair(std::string(), -1);
}

class PresetFlows : public testsupport::EditorFixture {
protected:
    void tick() { plugin.RunIdleTick(); }
    fs::path presetFile(const std::string& fileName) const { return presets::presetsFolder() / fileName; }

    // Another instance (or the user) put a preset file in the folder.
    fs::path writeForeignPreset(const std::string& fileName, const std::string& name, int editorWidth = 720,
                                int editorHeight = 508) {
        core::Orvalline other{core::Orvalline::UpdateWorkerStart::Off};
        other.SetEditorSize(editorWidth, editorHeight);
        framework::ByteChunk chunk;
        other.RunIdleTick();  // the UI thread publishes the editor size the state records
        EXPECT_TRUE(other.SerializeState(chunk));
        return temp.write(fs::path("Orvalline/Presets") / fileName,
                          "Orvalline preset 1\nname=" + name + "\nstate=" +
                              presets::encodeBase64({chunk.data(), static_cast<size_t>(chunk.size())}) + "\n");
    }
    // Puts a file where the presets folder is, so that saving fails; the folder is kept aside.
    void blockPresetsFolder() {
        fs::rename(presets::presetsFolder(), temp.path() / "Presets aside");
        temp.write("Orvalline/Presets", "not a folder");
    }
    void unblockPresetsFolder() {
        fs::remove(presets::presetsFolder());
        fs::rename(temp.path() / "Presets aside", presets::presetsFolder());
    }
    // A message box of these texts alone in an empty editor.
    framework::OffscreenImage pictureOf(const std::string& caption, const std::string& text,
                                        MessageBoxButtons buttons) {
        framework::IGraphics reference(plugin, 720, 508, 60, 1.f);
        EXPECT_TRUE(reference.LoadFont("Roboto-Regular", "Roboto-Regular.ttf"));
        EXPECT_TRUE(reference.LoadFont("RobotoCondensed-Bold", "RobotoCondensed-Bold.ttf"));
        reference.ShowMessageBox(caption, text, buttons, [](MessageBoxResult) {});
        return reference.RenderOffscreen();
    }
    // Whether the editor shows a message box of these texts. The box is opaque, so only its
    // panel is compared: the panel is where the reference differs from its dimmed corner.
    ::testing::AssertionResult shows(const std::string& caption, const std::string& text,
                                     MessageBoxButtons buttons = MessageBoxButtons::Ok) {
        const framework::OffscreenImage expected = pictureOf(caption, text, buttons);
        const framework::OffscreenImage shown = graphics->RenderOffscreen();
        int left = expected.width, top = expected.height, right = 0, bottom = 0;
        for (int y = 0; y < expected.height; ++y)
            for (int x = 0; x < expected.width; ++x)
                if (expected.pixels[static_cast<size_t>(y * expected.width + x)] != expected.pixels[0]) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        const int inset = 3;  // inside the rounded corners
        for (int y = top + inset; y <= bottom - inset; ++y)
            for (int x = left + inset; x <= right - inset; ++x) {
                const size_t at = static_cast<size_t>(y * expected.width + x);
                if (shown.pixels.size() != expected.pixels.size() || shown.pixels[at] != expected.pixels[at])
                    return ::testing::AssertionFailure() << "the editor does not show \"" << caption << "\": " << text;
            }
        return ::testing::AssertionSuccess();
    }
    // Answers the open message box with its first button (Yes or OK); false when none was open.
    bool confirm() { return graphics->OnKeyDown({.key = framework::IKeyPress::Key::Enter, .text = {}}); }
    // Escape answers No; false when no message box was open.
    bool dismiss() { return graphics->OnKeyDown({.key = framework::IKeyPress::Key::Escape, .text = {}}); }
};

TEST_F(PresetFlows, MessageBoxPicturesTellTextsApart) {
    openEditor();
    graphics->ShowMessageBox("Save preset", "Could not save the preset: a", MessageBoxButtons::Ok,
                             [](MessageBoxResult) {});
    EXPECT_TRUE(shows("Save preset", "Could not save the preset: a"));
    EXPECT_FALSE(shows("Save preset", "Could not save the preset: b"));
    EXPECT_FALSE(shows("Load preset", "Could not save the preset: a"));
    EXPECT_FALSE(shows("Save preset", "Could not save the preset: a", MessageBoxButtons::YesNo));
}

TEST_F(PresetFlows, AMessageWithALongPathStaysInsideItsBox) {
    framework::IGraphics reference(plugin, 720, 508, 60, 1.f);
    ASSERT_TRUE(reference.LoadFont("Roboto-Regular", "Roboto-Regular.ttf"));
    ASSERT_TRUE(reference.LoadFont("RobotoCondensed-Bold", "RobotoCondensed-Bold.ttf"));
    reference.ShowMessageBox("Save preset",
                             "Could not save the preset: could not write /" + std::string(300, 'l') + ".lspreset",
                             MessageBoxButtons::Ok, [](MessageBoxResult) {});
    const framework::OffscreenImage image = reference.RenderOffscreen();
    // The box is 380 pixels wide in the middle of the editor; the dimmed editor around it is plain.
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (x >= 165 && x < 555) continue;
            ASSERT_EQ(image.pixels[static_cast<size_t>(y * image.width + x)], image.pixels[0]) << x << ", " << y;
        }
    }
}

TEST_F(PresetFlows, SaveLoadAndDeleteThroughTheFolder) {
    setFromHost(kDrive, 6.5);
    setFromHost(kRatio, 2);
    setFromHost(kMix, 65);
    plugin.presets().requestSavePreset("Warm Bus");
    EXPECT_EQ(plugin.presets().currentPresetName(), "Warm Bus");
    ASSERT_TRUE(fs::exists(presetFile("Warm Bus.lspreset")));

    std::string error;
    const auto record = presets::readPresetFile(presetFile("Warm Bus.lspreset"), error);
    ASSERT_TRUE(record) << error;
    EXPECT_EQ(record->name, "Warm Bus");
    EXPECT_EQ(record->state.size(), 220u + 8u);
    EXPECT_EQ(nameAndMarkerOf(record->state), std::make_pair(std::string("Warm Bus"), 0));

    setFromHost(kDrive, -3);
    setFromHost(kRatio, 4);
    setFromHost(kMix, 100);
    handler.edits.clear();
    plugin.presets().loadPresetNamed("Warm Bus");
    EXPECT_DOUBLE_EQ(value(kDrive), 6.5);
    EXPECT_DOUBLE_EQ(value(kRatio), 2);
    EXPECT_DOUBLE_EQ(value(kMix), 65);
    EXPECT_EQ(plugin.presets().currentPresetName(), "Warm Bus");

    // One edit for the host: every begin, then every value, then every end, in index order.
    std::vector<std::string> expected;
    for (const std::string kind : {"begin ", "perform ", "end "})
        for (int id = 0; id < product::kNumParams; ++id)
            expected.push_back(kind + std::to_string(id));
    EXPECT_EQ(handler.log(), expected);

    plugin.presets().loadPresetNamed("No Such Preset");
    EXPECT_EQ(plugin.presets().currentPresetName(), "Warm Bus");

    plugin.presets().deletePresetNamed("Warm Bus");
    EXPECT_FALSE(fs::exists(presetFile("Warm Bus.lspreset")));
    EXPECT_EQ(plugin.presets().currentPresetName(), "Warm Bus");  // a deleted current preset keeps its name
    EXPECT_TRUE(plugin.presets().presetNames().empty());

    openEditor();
    plugin.presets().deletePreset(*record);
    EXPECT_TRUE(shows("Delete preset", "Could not delete the preset: could not delete Warm Bus.lspreset"));
}

TEST_F(PresetFlows, LoadingRescalesTheEditorToThePresetsSize) {
    openEditor();
    writeForeignPreset("Big.lspreset", "Big", 1080, 762);
    writeForeignPreset("Near.lspreset", "Near", 725, 512);  // within a hundredth of 1x
    plugin.presets().loadPresetNamed("Near");
    EXPECT_FLOAT_EQ(graphics->GetDrawScale(), 1.f);
    plugin.presets().loadPresetNamed("Big");
    EXPECT_FLOAT_EQ(graphics->GetDrawScale(), 1.5f);
    EXPECT_FLOAT_EQ(plugin.editor().currentWindowScale(), 1.5f);
}

TEST_F(PresetFlows, ListsNamesInOrderWithDuplicates) {
    writeForeignPreset("b.lspreset", "beta");
    writeForeignPreset("a.lspreset", "Alpha");
    writeForeignPreset("c.lspreset", "beta");
    EXPECT_EQ(plugin.presets().presetNames(), (std::vector<std::string>{"Alpha", "beta", "beta"}));
}

TEST_F(PresetFlows, ReplacingAnotherFileAsksOnTheNextTick) {
    openEditor();
    writeForeignPreset("Mix.lspreset", "Mix 2");

    // Mix.lspreset holds another preset: Mix goes to Mix-1 without a question.
    plugin.presets().requestSavePreset("Mix");
    EXPECT_TRUE(fs::exists(presetFile("Mix-1.lspreset")));
    EXPECT_FALSE(dismiss());

    // Saving over the current preset never asks.
    const std::string firstSave = contentOf(presetFile("Mix-1.lspreset"));
    setFromHost(kMix, 40);
    plugin.presets().requestSavePreset("Mix");
    EXPECT_FALSE(dismiss());
    EXPECT_NE(contentOf(presetFile("Mix-1.lspreset")), firstSave);

    // Lead.lspreset holds a preset named Lead: saving that name asks first, on the next tick,
    // and No keeps the file.
    writeForeignPreset("Lead.lspreset", "Lead");
    const std::string foreign = contentOf(presetFile("Lead.lspreset"));
    plugin.presets().requestSavePreset("Lead");
    EXPECT_FALSE(dismiss());
    tick();
    EXPECT_TRUE(shows("Save preset", "A preset named \"Lead\" already exists. Replace it?", MessageBoxButtons::YesNo));
    EXPECT_TRUE(dismiss());
    EXPECT_EQ(contentOf(presetFile("Lead.lspreset")), foreign);
    EXPECT_EQ(plugin.presets().currentPresetName(), "Mix");
    tick();
    EXPECT_FALSE(dismiss());  // the pending save was used up

    plugin.presets().requestSavePreset("Lead");
    tick();
    EXPECT_TRUE(confirm());
    EXPECT_EQ(plugin.presets().currentPresetName(), "Lead");
    std::string error;
    const auto replaced = presets::readPresetFile(presetFile("Lead.lspreset"), error);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(nameAndMarkerOf(replaced->state).first, "Lead");
    EXPECT_DOUBLE_EQ(value(kMix), 40);
    EXPECT_NE(contentOf(presetFile("Lead.lspreset")), foreign);
    EXPECT_FALSE(fs::exists(presetFile("Lead-1.lspreset")));
}

TEST_F(PresetFlows, AQuestionWithNoEditorOpenCancelsTheSave) {
    writeForeignPreset("Lead.lspreset", "Lead");
    const std::string foreign = contentOf(presetFile("Lead.lspreset"));
    plugin.presets().requestSavePreset("Lead");
    tick();
    EXPECT_EQ(contentOf(presetFile("Lead.lspreset")), foreign);
    EXPECT_EQ(plugin.presets().currentPresetName(), "");

    openEditor();
    tick();
    EXPECT_FALSE(dismiss());
}

TEST_F(PresetFlows, NamesAreTrimmedAndBlankNamesSaveNothing) {
    openEditor();
    plugin.presets().savePreset(" \t \t", false);
    EXPECT_FALSE(fs::exists(presets::presetsFolder()));
    EXPECT_FALSE(dismiss());
    EXPECT_EQ(plugin.presets().currentPresetName(), "");

    plugin.presets().savePreset("  Pad \t", false);
    EXPECT_EQ(plugin.presets().currentPresetName(), "Pad");
    std::string error;
    EXPECT_EQ(presets::readPresetFile(presetFile("Pad.lspreset"), error)->name, "Pad");
}

TEST_F(PresetFlows, AFailedSaveRestoresTheOldNameAndMarker) {
    openEditor();
    writeForeignPreset("Old.lspreset", "Old");
    plugin.presets().loadPresetNamed("Old");
    tick();
    setFromHost(kInput, 3);
    tick();
    ASSERT_TRUE(plugin.presets().presetShownModified());

    // A file where the presets folder was: the write fails for real.
    blockPresetsFolder();
    plugin.presets().requestSavePreset("New");
    EXPECT_TRUE(shows("Save preset", "Could not save the preset: could not write " +
                                         presetFile("New.lspreset").string() + ": Not a directory"));
    EXPECT_TRUE(confirm());
    EXPECT_EQ(plugin.presets().currentPresetName(), "Old");
    tick();
    EXPECT_TRUE(plugin.presets().presetShownModified());

    // An unmodified preset stays unmodified after a failed save.
    unblockPresetsFolder();
    EXPECT_FALSE(fs::exists(presetFile("New.lspreset")));
    plugin.presets().loadPresetNamed("Old");
    tick();
    blockPresetsFolder();
    plugin.presets().requestSavePreset("New");
    EXPECT_TRUE(confirm());
    tick();
    EXPECT_EQ(plugin.presets().currentPresetName(), "Old");
    EXPECT_FALSE(plugin.presets().presetShownModified());
}

TEST_F(PresetFlows, AReplaceThatFailsReportsAfterTheQuestion) {
    openEditor();
    writeForeignPreset("Busy.lspreset", "Busy");
    plugin.presets().requestSavePreset("Busy");
    tick();
    blockPresetsFolder();
    ASSERT_TRUE(confirm());
    EXPECT_TRUE(shows("Save preset", "Could not save the preset: could not write " +
                                         presetFile("Busy.lspreset").string() + ": Not a directory"));
    EXPECT_EQ(plugin.presets().currentPresetName(), "");
}

TEST_F(PresetFlows, ASaveWithEveryFileNameOfItsStemTakenIsRefusedWithoutAQuestion) {
    openEditor();
    writeForeignPreset("Full.lspreset", "Full:");
    const std::string other = testsupport::contentOf(presetFile("Full.lspreset"));
    for (int n = 1; n <= 999; ++n)
        temp.write("Orvalline/Presets/Full-" + std::to_string(n) + ".lspreset", other);
    plugin.presets().requestSavePreset("Full");
    tick();
    EXPECT_TRUE(shows("Save preset", "Could not save the preset: every file name for this preset is taken, "
                                     "Full.lspreset and Full-1 to Full-999.lspreset"));
    EXPECT_TRUE(confirm());
    EXPECT_EQ(testsupport::contentOf(presetFile("Full.lspreset")), other);
    EXPECT_EQ(plugin.presets().currentPresetName(), "");
}

TEST_F(PresetFlows, LoadFailuresNameTheirCause) {
    openEditor();
    const std::string magicOnly = "Orvalline preset 1\nname=Cut\nstate=MVNTTAEAAAA=\n";  // magic, version, nothing more
    temp.write("Orvalline/Presets/Cut.lspreset", magicOnly);
    temp.write("Orvalline/Presets/Foreign.lspreset", "Orvalline preset 1\nname=Foreign\nstate=QUJD\n");
    std::string error;
    const auto cut = presets::readPresetFile(presetFile("Cut.lspreset"), error);
    const auto foreign = presets::readPresetFile(presetFile("Foreign.lspreset"), error);
    ASSERT_TRUE(cut && foreign);

    struct Case {
        std::function<void()> change;
        presets::PresetRecord record;
        std::string text;
    };
    const Case cases[] = {
        {[] {}, *foreign, "Could not load the preset: it does not hold an Orvalline state."},
        {[] {}, *cut, "Could not load the preset: its state is damaged."},
        {[&] { temp.write("Orvalline/Presets/Cut.lspreset", "Orvalline preset 1\nname=Cut\nstate=QUJ\n"); }, *cut,
         "Could not load the preset: the preset has no readable state: Cut.lspreset"},
        {[&] { temp.write("Orvalline/Presets/Cut.lspreset", magicOnly + std::string(2 << 20, '#')); }, *cut,
         "Could not load the preset: the preset is larger than 1 MiB: Cut.lspreset"},
        {[&] { fs::remove(presetFile("Cut.lspreset")); }, *cut,
         "Could not load the preset: there is no file Cut.lspreset"},
    };
    for (const Case& c : cases) {
        c.change();
        plugin.presets().loadPreset(c.record);
        EXPECT_TRUE(shows("Load preset", c.text)) << c.text;
        EXPECT_TRUE(confirm());
        EXPECT_EQ(plugin.presets().currentPresetName(), "");
    }
}

TEST_F(PresetFlows, EditsBeyondTheToleranceMarkThePresetModified) {
    writeForeignPreset("P.lspreset", "P");
    struct Case {
        int index;
        double baseline;
        double edited;
        bool modified;
    };
    const Case cases[] = {
        {kMix, 100, 99.99991, false},                                      // a relative millionth of the value
        {kMix, 100, 99.99989, true},    {kInput, 0.25, 0.2500009, false},  // below 1 the tolerance is an absolute millionth
        {kInput, 0.25, 0.250002, true}, {kInput, 0, -0.0000009, false},   {kRatio, 0, 1, true},
    };
    for (const Case& c : cases) {
        setFromHost(c.index, c.baseline);
        plugin.presets().loadPresetNamed("P");
        setFromHost(c.index, c.baseline);  // the preset's own value for this parameter is the baseline under test
        tick();                            // takes the baseline
        EXPECT_FALSE(plugin.presets().presetShownModified());
        setFromHost(c.index, c.edited);
        tick();
        EXPECT_EQ(plugin.presets().presetShownModified(), c.modified)
            << c.index << ": " << c.baseline << " -> " << c.edited;
        setFromHost(c.index, c.baseline);
        tick();
        EXPECT_EQ(plugin.presets().presetShownModified(), c.modified) << "the marker stays until the next re-baseline";
    }
}

TEST_F(PresetFlows, NoCurrentPresetIsNeverModified) {
    tick();
    setFromHost(kDrive, 12);
    tick();
    EXPECT_FALSE(plugin.presets().presetShownModified());
}

TEST_F(PresetFlows, AProjectKeepsTheModifiedMarker) {
    writeForeignPreset("P.lspreset", "P");
    for (bool edited : {false, true}) {
        plugin.presets().loadPresetNamed("P");
        tick();
        if (edited) setFromHost(kOutput, -6);
        tick();
        framework::ByteChunk project;
        ASSERT_TRUE(plugin.SerializeState(project));

        core::Orvalline reopened{core::Orvalline::UpdateWorkerStart::Off};
        ASSERT_GT(reopened.UnserializeState(project, 0), 0);
        EXPECT_EQ(reopened.presets().currentPresetName(), "P");
        EXPECT_EQ(reopened.presets().presetShownModified(), edited);
        reopened.RunIdleTick();
        reopened.RunIdleTick();
        EXPECT_EQ(reopened.presets().presetShownModified(), edited);
        setFromHost(kOutput, 0);
    }
}

TEST_F(PresetFlows, ASaveStoresTheNewNameWithAClearedMarker) {
    writeForeignPreset("P.lspreset", "P");
    plugin.presets().loadPresetNamed("P");
    tick();
    setFromHost(kOutput, -6);
    tick();
    ASSERT_TRUE(plugin.presets().presetShownModified());
    plugin.presets().requestSavePreset("Q");
    EXPECT_FALSE(plugin.presets().presetShownModified());
    std::string error;
    EXPECT_EQ(nameAndMarkerOf(presets::readPresetFile(presetFile("Q.lspreset"), error)->state),
              std::make_pair(std::string("Q"), 0));
}

}  // namespace

// A preset whose state is cut inside its values is reported as damaged and changes nothing.
TEST_F(PresetFlows, ADamagedPresetStateChangesNothing) {
    openEditor();
    setFromHost(kMix, 40.0);
    core::Orvalline other{core::Orvalline::UpdateWorkerStart::Off};
    other.GetParam(kMix).set(80.0);
    other.editor().setColourTheme(2);
    framework::ByteChunk chunk;
    ASSERT_TRUE(other.SerializeState(chunk));
    const std::vector<uint8_t> cut(chunk.data(), chunk.data() + presets::StateChunk::valuesOffset(0) + 8 * 10 + 4);
    temp.write(fs::path("Orvalline/Presets") / "Cut.lspreset",
               "Orvalline preset 1\nname=Cut\nstate=" + presets::encodeBase64(cut) + "\n");
    const int theme = plugin.editor().colourThemeIndex();
    plugin.presets().loadPresetNamed("Cut");
    EXPECT_TRUE(shows("Load preset", "Could not load the preset: its state is damaged."));
    EXPECT_EQ(value(kMix), 40.0);
    EXPECT_EQ(plugin.editor().colourThemeIndex(), theme);
    EXPECT_EQ(plugin.presets().currentPresetName(), "");
}

// The factory presets as the bundles carry them, loaded from the plug-in's own copies and from
// the files the way --preset and the user's presets load: the same state either way.
TEST_F(PresetFlows, FactoryPresetsLoadAsTheirBundledFilesDo) {
    const std::vector<presets::PresetRecord>& factory = presets::factoryPresets();
    ASSERT_GE(factory.size(), 8u);
    for (std::size_t i = 0; i < factory.size(); ++i) {
        const presets::PresetRecord& preset = factory[i];
        SCOPED_TRACE(preset.name);
        EXPECT_FALSE(preset.description.empty());
        EXPECT_EQ(preset.description.find('\n'), std::string::npos);
        EXPECT_EQ(preset.path, fs::path(preset.name + ".lspreset"));
        if (i > 0) {
            EXPECT_LT(factory[i - 1].name, preset.name);
        }

        for (const fs::path& folder : {fs::path(ORVALLINE_BUNDLE_PATH) / "Contents/Resources/Presets",
                                       fs::path(ORVALLINE_LV2_BUNDLE_PATH) / "Presets"}) {
            const fs::path file = folder / preset.path;
            EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
            std::string error;
            const std::optional<presets::PresetRecord> bundled = presets::readPresetForLoading(file, error);
            ASSERT_TRUE(bundled) << error;
            EXPECT_EQ(bundled->name, preset.name);
            EXPECT_EQ(bundled->description, preset.description);
            EXPECT_EQ(bundled->state, preset.state);
        }

        core::Orvalline fromFactory{core::Orvalline::UpdateWorkerStart::Off};
        ASSERT_TRUE(fromFactory.presets().loadFactoryPreset(static_cast<int>(i)));
        EXPECT_TRUE(fromFactory.presets().currentPresetIsFactory());
        EXPECT_EQ(fromFactory.presets().currentPresetName(), preset.name);

        core::Orvalline fromFile{core::Orvalline::UpdateWorkerStart::Off};
        presets::PresetRecord bundled = preset;
        bundled.path = fs::path(ORVALLINE_BUNDLE_PATH) / "Contents/Resources/Presets" / preset.path;
        fromFile.presets().loadPreset(bundled);
        EXPECT_FALSE(fromFile.presets().currentPresetIsFactory());

        framework::ByteChunk a;
        framework::ByteChunk b;
        ASSERT_TRUE(fromFactory.SerializeState(a));
        ASSERT_TRUE(fromFile.SerializeState(b));
        EXPECT_EQ(std::vector<std::uint8_t>(a.data(), a.data() + a.size()),
                  std::vector<std::uint8_t>(b.data(), b.data() + b.size()));
        for (int id = 0; id < product::kNumParams; ++id)
            EXPECT_EQ(fromFactory.GetParam(id).value(), fromFile.GetParam(id).value()) << id;
    }
    EXPECT_FALSE(plugin.presets().loadFactoryPreset(-1));
    EXPECT_FALSE(plugin.presets().loadFactoryPreset(static_cast<int>(factory.size())));
}

// A state names its preset but not its group: a user preset of that name wins, else the factory's.
TEST_F(PresetFlows, AStateNamingAFactoryPresetFindsItsGroup) {
    const std::string name = presets::factoryPresets().front().name;
    plugin.presets().loadFactoryPresetNamed(name);
    ASSERT_TRUE(plugin.presets().currentPresetIsFactory());
    framework::ByteChunk state;
    ASSERT_TRUE(plugin.SerializeState(state));

    const auto groupAfterReading = [&state] {
        core::Orvalline reader{core::Orvalline::UpdateWorkerStart::Off};
        EXPECT_GT(reader.UnserializeState(state, 0), 0);
        return reader.presets().currentPresetIsFactory();
    };
    EXPECT_TRUE(groupAfterReading());

    // Saved under its own name, the edit becomes the user's preset and the factory's stays.
    setFromHost(kMix, 50);
    plugin.presets().requestSavePreset(name);
    EXPECT_FALSE(plugin.presets().currentPresetIsFactory());
    EXPECT_EQ(plugin.presets().presetNames(), std::vector<std::string>{name});
    EXPECT_EQ(plugin.presets().factoryPresetNames().front(), name);
    EXPECT_FALSE(groupAfterReading());

    plugin.presets().loadFactoryPresetNamed(name);
    EXPECT_TRUE(plugin.presets().currentPresetIsFactory());
    EXPECT_NE(value(kMix), 50.0) << "the factory's values are back";
    plugin.presets().loadPresetNamed(name);
    EXPECT_FALSE(plugin.presets().currentPresetIsFactory());
    EXPECT_EQ(value(kMix), 50.0);
}
