// Ardour's headless session tool with its Dummy backend: the LV2 plug-in on a stereo track, set,
// rendered, saved, and found with the same values and state when the session is opened again.
#include "presets/Base64.h"
#include "product/Parameters.h"
#include "tests/support/Program.h"
#include "tests/support/StateChunkBuilder.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Parameters are addressed by their index among the control inputs, which is the table's index:
// 1 "Drive", 2 "Ratio", 12 "Left Model", 20 "Mix". The Dummy backend's sine wave feeds the track.
const char* const kScript = R"LUA(
local folder, uri = "@FOLDER@", "https://moorbeckle.example/plugins/orvalline"
ARDOUR.config():set_hide_dummy_backend(false)
assert(AudioEngine:set_backend("None (Dummy)", "", ""))
AudioEngine:set_device_name("Sine Wave")
assert(create_session(folder, "lv2", 48000))
local track = Session:new_audio_track(2, 2, nil, 1, "Vox", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
local plugin = ARDOUR.LuaAPI.new_plugin(Session, uri, ARDOUR.PluginType.LV2, "")
assert(not plugin:isnil(), "no plug-in " .. uri)
assert(track:add_processor_by_index(plugin, 0, nil, true))
local insert = plugin:to_insert()
local settings = { [1] = 18, [2] = 3, [12] = 1, [20] = 50 }
for index, value in pairs(settings) do ARDOUR.LuaAPI.set_plugin_insert_param(insert, index, value) end
track:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
track:input():audio(0):connect("system:capture_1")
track:input():audio(1):connect("system:capture_2")
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(1500000)
print(string.format("rendered %s %.1f", tostring(Session:transport_rolling()), track:peak_meter():meter_level(0, ARDOUR.MeterType.MeterPeak)))
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(300000)
Session:save_state("", false, false, false, false, false)
close_session()

assert(load_session(folder, "lv2"))
local reopened = Session:route_by_name("Vox"):nth_plugin(0):to_insert()
for index, value in pairs(settings) do
  print(string.format("value %d %g %g", index, value, ARDOUR.LuaAPI.get_plugin_insert_param(reopened, index, true)))
end
Session:save_state("", false, false, false, false, false)
close_session()
print("done")
)LUA";

TEST(ArdourLv2, SessionKeepsTheValuesAndStateOfTheLv2PlugIn) {
    const testsupport::TempFolder folder(testsupport::TempFolder::UpdateChecks::Off);
    fs::create_directories(folder.path() / "home");
    std::string script = kScript;
    script.replace(script.find("@FOLDER@"), 8, (folder.path() / "session").string());
    folder.write("session.lua", script);

    // A home of its own, so Ardour's configuration and caches stay in the folder.
    const testsupport::ProgramRun run = testsupport::runProgram({
        .arguments = {"ardour7-lua", "session.lua"},
        .environment = {{"HOME", folder.path() / "home"}},
        .folder = folder.path(),
        .timeout = std::chrono::seconds(150),
        .errorsWithOutput = true,
    });
    ASSERT_TRUE(run.started) << "Debian's ardour package is not installed";
    const std::string& log = run.output;
    ASSERT_EQ(run.exitCode, 0) << log;
    ASSERT_NE(log.find("\ndone"), std::string::npos) << log;

    std::smatch rendered;
    ASSERT_TRUE(std::regex_search(log, rendered, std::regex("rendered true (-?[0-9.]+|-inf)"))) << log;
    EXPECT_GT(std::atof(rendered[1].str().c_str()), -40.0) << "no signal came through the track:\n" << log;

    for (const char* expected : {"value 1 18 18", "value 2 3 3", "value 12 1 1", "value 20 50 50"})
        EXPECT_NE(log.find(expected), std::string::npos) << expected << " missing in\n" << log;

    // Ardour writes the plug-in's state into plugins/<id>/state<n>/state.ttl, a new folder only
    // when the state changed; every folder must hold the same chunk, and it must carry Drive 18.
    std::vector<std::string> chunks;
    for (const auto& entry : fs::recursive_directory_iterator(folder.path() / "session" / "plugins"))
        if (entry.path().filename() == "state.ttl") {
            const std::string turtle = testsupport::contentOf(entry.path());
            std::smatch chunk;
            ASSERT_TRUE(std::regex_search(turtle, chunk,
                                          std::regex("#state> \"\"\"([A-Za-z0-9+/=\\s]+)\"\"\"\\^\\^xsd:base64Binary")))
                << turtle;
            chunks.push_back(std::regex_replace(chunk[1].str(), std::regex("\\s"), ""));
        }
    ASSERT_FALSE(chunks.empty()) << "Ardour saved no state of the plug-in";
    for (const std::string& chunk : chunks)
        EXPECT_EQ(chunk, chunks.front());
    const std::vector<uint8_t> state = presets::decodeBase64Strict(chunks.front()).value_or(std::vector<uint8_t>{});
    const std::optional<presets::StateChunk> chunk = testsupport::readStateChunk(state);
    ASSERT_TRUE(chunk) << chunks.front();
    ASSERT_EQ(chunk->values.size(), static_cast<size_t>(product::kNumParams));
    EXPECT_EQ(chunk->values[product::kDrive], 18.0);
}

}  // namespace
