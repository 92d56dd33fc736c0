// Ardour's headless session tool with its Dummy backend routes a key to the plug-in's key input,
// in both formats: with "Key" at External, a tone on the track ducks while the key sounds, and
// comes back when the key is gone.
#include "tests/host/ArdourSession.h"
#include "tests/support/Program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The Dummy backend's capture ports each play a sine: two feed the track, a third the key. Controls
// are found by their labels, since Ardour numbers them differently in each format. Drive 18 makes
// the key's sine reduce the gain well.
const char* const kScript = R"LUA(
ARDOUR.config():set_hide_dummy_backend(false)
assert(AudioEngine:set_backend("None (Dummy)", "", ""))
AudioEngine:set_device_name("Sine Wave")
assert(create_session("@FOLDER@", "key", 48000))
local track = Session:new_audio_track(2, 2, nil, 1, "Tone", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
local plugin = ARDOUR.LuaAPI.new_plugin(Session, "@PLUGIN@", ARDOUR.PluginType.@TYPE@, "")
assert(not plugin:isnil(), "Ardour found no @PLUGIN@")
assert(track:add_processor_by_index(plugin, 0, nil, true))
assert(track:add_sidechain(plugin), "Ardour made no sidechain input")
local insert = plugin:to_insert()
local plug = insert:plugin(0)
local function control(label)
  local index = -1
  for i = 0, plug:parameter_count() - 1 do
    if plug:parameter_is_control(i) then index = index + 1 end
    if plug:parameter_is_input(i) and plug:parameter_label(i) == label then return index end
  end
  error("no control " .. label)
end
ARDOUR.LuaAPI.set_plugin_insert_param(insert, control("Drive"), 18)
local key = plugin:to_plugininsert():sidechain_input()
track:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
track:input():audio(0):connect("system:capture_1")
track:input():audio(1):connect("system:capture_2")
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
local function level(what)
  ARDOUR.LuaAPI.usleep(1000000)
  track:peak_meter():reset_max()
  ARDOUR.LuaAPI.usleep(500000)
  print(string.format("level %s %.2f", what, track:peak_meter():meter_level(0, ARDOUR.MeterType.MeterPeak)))
end
level("internal")
ARDOUR.LuaAPI.set_plugin_insert_param(insert, control("Key"), 1)
for round = 1, 2 do
  level("silent" .. round)
  for i = 0, key:n_ports():n_audio() - 1 do assert(key:audio(i):connect("system:capture_3") == 0) end
  level("keyed" .. round)
  key:disconnect_all(nil)
end
level("released")
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(300000)
close_session()
print("done")
)LUA";

struct Format {
    const char* name;
    const char* plugin;
    const char* type;
};

class ArdourKey : public testing::TestWithParam<Format> {};

TEST_P(ArdourKey, TheToneDucksWhileTheKeySoundsAndComesBackAfter) {
    const Format& format = GetParam();
    const ardour_session::ArdourSession session;
    if (std::string(format.type) == "VST3") {
        ASSERT_TRUE(session.scanVst3Bundle());
    }

    std::string script = kScript;
    ardour_session::replaceAll(script, "@PLUGIN@", format.plugin);
    ardour_session::replaceAll(script, "@TYPE@", format.type);
    const testsupport::ProgramRun run = session.run(script);
    ASSERT_TRUE(run.started) << "Debian's ardour package is not installed";
    ASSERT_EQ(run.exitCode, 0) << run.output;
    ASSERT_NE(run.output.find("\ndone"), std::string::npos) << run.output;

    std::map<std::string, double> level;
    const std::regex line("level (\\w+) (-?[0-9.]+|-inf)");
    for (auto it = std::sregex_iterator(run.output.begin(), run.output.end(), line); it != std::sregex_iterator(); ++it)
        level[(*it)[1].str()] = std::atof((*it)[2].str().c_str());
    ASSERT_EQ(level.size(), 6u) << run.output;
    // The tone first passes with the detectors on it, which settles the track's start. Then nothing
    // on the key compresses nothing; each time the key sounds the tone ducks by several dB,
    // and it comes back once the key is gone.
    EXPECT_GT(level["silent1"], -40.0) << "no signal came through the track:\n" << run.output;
    for (const char* round : {"1", "2"})
        EXPECT_GT(level[std::string("silent") + round] - level[std::string("keyed") + round], 6.0) << run.output;
    EXPECT_NEAR(level["silent2"], level["silent1"], 1.0) << run.output;
    EXPECT_NEAR(level["released"], level["silent1"], 1.0) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Formats, ArdourKey,
                         testing::Values(Format{"Vst3", "Orvalline", "VST3"},
                                         Format{"Lv2", "https://moorbeckle.example/plugins/orvalline", "LV2"}),
                         [](const testing::TestParamInfo<Format>& param) { return std::string(param.param.name); });

}  // namespace
