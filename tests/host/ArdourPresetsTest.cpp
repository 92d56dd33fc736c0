// Ardour's headless session tool loads the VST3 bundle, lists the factory presets among its
// presets and loads one; the state it then saves with the session is the preset's.
#include "presets/Base64.h"
#include "presets/FactoryPresets.h"
#include "presets/StateChunk.h"
#include "tests/host/ArdourSession.h"
#include "tests/support/Program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <regex>
#include <span>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const kScript = R"LUA(
local s = create_session("@FOLDER@", "presets", 48000)
local t = s:new_audio_track(2, 2, nil, 1, "Vox", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
local proc = ARDOUR.LuaAPI.new_plugin(s, "Orvalline", ARDOUR.PluginType.VST3, "")
assert(not proc:isnil(), "Ardour found no Orvalline")
assert(t:add_processor_by_index(proc, 0, nil, true))
local plug = proc:to_insert():plugin(0)
for _, name in ipairs({@NAMES@}) do
  local preset = plug:preset_by_label(name)
  if preset then print(string.format("preset\t%s\t%s", preset.label, tostring(preset.user))) end
end
local chosen = plug:preset_by_label("@CHOSEN@")
assert(chosen, "Ardour lists no preset @CHOSEN@")
assert(plug:load_preset(chosen), "Ardour could not load @CHOSEN@")
s:save_state("", false, false, false, false, false)
close_session()
print("done")
)LUA";

TEST(ArdourPresets, ListsTheFactoryPresetsAndLoadsOneByProgramChange) {
    const std::vector<presets::PresetRecord>& factory = presets::factoryPresets();
    const presets::PresetRecord& chosen = factory[factory.size() / 2];
    const ardour_session::ArdourSession ardour;
    ASSERT_TRUE(ardour.scanVst3Bundle());

    std::string script = kScript;
    ardour_session::replaceAll(script, "@CHOSEN@", chosen.name);
    std::string names;
    for (const presets::PresetRecord& record : factory)
        names += (names.empty() ? "\"" : ", \"") + record.name + "\"";
    ardour_session::replaceAll(script, "@NAMES@", names);
    const testsupport::ProgramRun run = ardour.run(script);
    ASSERT_TRUE(run.started) << "Debian's ardour package is not installed";
    ASSERT_EQ(run.exitCode, 0) << run.output;
    ASSERT_NE(run.output.find("\ndone"), std::string::npos) << run.output;

    // Every factory preset, by name, as a preset of the plug-in's own (not the user's). Ardour's
    // scripting offers no list of presets, so each is looked up by its name.
    for (const presets::PresetRecord& record : factory)
        EXPECT_NE(run.output.find("preset\t" + record.name + "\tfalse\n"), std::string::npos)
            << record.name << " is missing in\n"
            << run.output;

    // The component state Ardour saved: the preset's values under the preset's name.
    const std::string session = testsupport::contentOf(ardour.path() / "session" / "presets.ardour");
    std::smatch chunk;
    ASSERT_TRUE(std::regex_search(session, chunk, std::regex("<chunk>\\s*([A-Za-z0-9+/=]+)\\s*</chunk>"))) << session;
    const std::optional<std::vector<std::uint8_t>> state = presets::decodeBase64Strict(chunk[1].str());
    ASSERT_TRUE(state);
    // Ardour keeps it in a preset file's container: the chunk starts at its magic.
    const std::array<std::uint8_t, 4> magic{'1', 'S', 'S', 'L'};
    const auto start = std::search(state->begin(), state->end(), magic.begin(), magic.end());
    ASSERT_NE(start, state->end());
    const std::optional<presets::StateChunk::Parsed> saved =
        presets::StateChunk::parse(std::span(state->data() + (start - state->begin()), state->end() - start));
    const std::optional<presets::StateChunk::Parsed> expected = presets::StateChunk::parse(chosen.state);
    ASSERT_TRUE(saved);
    ASSERT_TRUE(expected);
    EXPECT_EQ(saved->chunk.presetName, chosen.name);
    EXPECT_EQ(saved->chunk.values, expected->chunk.values);
}

}  // namespace
