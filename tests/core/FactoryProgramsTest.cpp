// The factory presets as a VST3 host sees them: the root unit's program list and the
// program-change parameter that switches them, by the controller and with a block.
#include "PluginHost.h"
#include "presets/FactoryPresets.h"
#include "presets/StateChunk.h"

namespace {

constexpr vst3::ProgramListID kProgramList = 1;

class FactoryProgramsTest : public PluginTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(module_);
        std::string error;
        plugin_ = vsthost::Plugin::create(*module_, error, &runLoop);
        ASSERT_TRUE(plugin_) << error;
        units = plugin().query<vst3::IUnitInfo>();
        ASSERT_NE(units, nullptr);
    }
    void TearDown() override {
        if (units) units->release();
        PluginTest::TearDown();
    }

    static int programCount() { return static_cast<int>(presets::factoryPresets().size()); }
    static double normalized(int program) { return static_cast<double>(program) / (programCount() - 1); }
    // The parameter values the preset's file holds.
    static std::vector<double> presetValues(int program) {
        const auto parsed = presets::StateChunk::parse(presets::factoryPresets()[static_cast<size_t>(program)].state);
        EXPECT_TRUE(parsed);
        return parsed ? parsed->chunk.values : std::vector<double>{};
    }
    std::vector<double> currentValues() {
        std::vector<double> values;
        for (int id = 0; id < product::kNumParams; ++id)
            values.push_back(plain(static_cast<vst3::ParamID>(id)));
        return values;
    }

    vst3::IUnitInfo* units = nullptr;
    vsthost::RunLoop runLoop;  // outlives the effect, which TearDown releases
};

TEST_F(FactoryProgramsTest, OneUnitWithTheFactoryPresetsAsItsProgramList) {
    ASSERT_GE(programCount(), 2);
    ASSERT_EQ(controller().getParameterCount(), 25);
    vst3::ParameterInfo info{};
    ASSERT_EQ(controller().getParameterInfo(24, info), vst3::kResultOk);
    EXPECT_EQ(info.id, kProgramChange);
    EXPECT_EQ(plugin().title(info), "Factory Preset");
    EXPECT_EQ(info.flags, vst3::ParameterInfo::kIsList | vst3::ParameterInfo::kIsProgramChange);
    EXPECT_EQ(info.stepCount, programCount() - 1);
    EXPECT_EQ(info.unitId, vst3::kRootUnitId);
    EXPECT_EQ(controller().getParameterInfo(25, info), vst3::kInvalidArgument);

    ASSERT_EQ(units->getUnitCount(), 1);
    vst3::UnitInfo unit{};
    ASSERT_EQ(units->getUnitInfo(0, unit), vst3::kResultOk);
    EXPECT_EQ(unit.id, vst3::kRootUnitId);
    EXPECT_EQ(unit.programListId, kProgramList);

    ASSERT_EQ(units->getProgramListCount(), 1);
    vst3::ProgramListInfo list{};
    ASSERT_EQ(units->getProgramListInfo(0, list), vst3::kResultOk);
    EXPECT_EQ(list.id, kProgramList);
    EXPECT_EQ(framework::fromUtf16Field(list.name, 128), "Factory Presets");
    EXPECT_EQ(list.programCount, programCount());
    EXPECT_EQ(units->getProgramListInfo(1, list), vst3::kInvalidArgument);

    // Each program by its index in the list, in the parameter's texts, and back from its name.
    for (int program = 0; program < programCount(); ++program) {
        const std::string& name = presets::factoryPresets()[static_cast<size_t>(program)].name;
        vst3::String128 text{};
        ASSERT_EQ(units->getProgramName(kProgramList, program, text), vst3::kResultOk);
        EXPECT_EQ(framework::fromUtf16Field(text, 128), name);
        vst3::String128 valueText{};
        ASSERT_EQ(controller().getParamStringByValue(kProgramChange, normalized(program), valueText), vst3::kResultOk);
        EXPECT_EQ(framework::fromUtf16Field(valueText, 128), name);
        EXPECT_EQ(typed(kProgramChange, name), program);
    }
    vst3::String128 text{};
    EXPECT_EQ(units->getProgramName(kProgramList, programCount(), text), vst3::kInvalidArgument);
    EXPECT_EQ(units->getProgramName(kProgramList, -1, text), vst3::kInvalidArgument);
    EXPECT_EQ(units->getProgramName(kProgramList + 1, 0, text), vst3::kInvalidArgument);
    EXPECT_EQ(typed(kProgramChange, "No Such Preset"), std::nullopt);
}

// As Ardour switches: the controller's value loads the preset at once, and at the next tick the
// host is asked to read every value again rather than told of edits; the same value then arriving
// with a block loads nothing again.
TEST_F(FactoryProgramsTest, AProgramChangeLoadsThePreset) {
    ASSERT_TRUE(plugin().startProcessing(48000.0, 64, false, 2, 2));
    std::vector<float> left(64, 0.f), right(64, 0.f);
    float* channels[2] = {left.data(), right.data()};
    for (const int program : {programCount() - 1, 0, programCount() / 2}) {
        SCOPED_TRACE(program);
        setPlain(kMix, 37.0);
        plugin().edits().restarts.clear();
        ASSERT_EQ(controller().setParamNormalized(kProgramChange, normalized(program)), vst3::kResultOk);
        EXPECT_EQ(currentValues(), presetValues(program));
        EXPECT_TRUE(plugin().edits().restarts.empty()) << "never from within the host's call";
        runLoop.fireTimers();
        EXPECT_EQ(plugin().edits().restarts, std::vector<vst3::int32>{vst3::kParamValuesChanged});
        EXPECT_TRUE(plugin().edits().log().empty());
        EXPECT_DOUBLE_EQ(controller().getParamNormalized(kProgramChange), normalized(program));
        EXPECT_EQ(savedChunk(plugin()).presetName, presets::factoryPresets()[static_cast<size_t>(program)].name);

        setPlain(kMix, 37.0);
        vsthost::ParameterChanges changes;
        changes.add(kProgramChange, 0, normalized(program));
        EXPECT_EQ(plugin().process(channels, channels, 64, &changes), vst3::kResultOk);
        runLoop.fireTimers();
        EXPECT_DOUBLE_EQ(plain(kMix), 37.0) << "the program chosen last is not loaded again";
    }
    plugin().stopProcessing();
}

// A host that sends the program change only with a block: the audio thread leaves it to the next
// idle tick, which loads it.
TEST_F(FactoryProgramsTest, AProgramChangeWithABlockLoadsAtTheNextTick) {
    ASSERT_TRUE(plugin().startProcessing(48000.0, 64, false, 2, 2));
    std::vector<float> left(64, 0.f), right(64, 0.f);
    float* channels[2] = {left.data(), right.data()};
    const int program = programCount() - 1;
    vsthost::ParameterChanges changes;
    changes.add(kProgramChange, 0, normalized(program));
    EXPECT_EQ(plugin().process(channels, channels, 64, &changes), vst3::kResultOk);
    EXPECT_NE(currentValues(), presetValues(program));
    runLoop.fireTimers();
    EXPECT_EQ(currentValues(), presetValues(program));
    EXPECT_EQ(plugin().edits().restarts, std::vector<vst3::int32>{vst3::kParamValuesChanged});
    EXPECT_TRUE(plugin().edits().log().empty());
    plugin().stopProcessing();
}

}  // namespace
