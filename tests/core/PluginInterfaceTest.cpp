// The plug-in as a host sees it: factory, buses, parameters, texts, state and processing.
#include "PluginHost.h"
#include "product/Identity.h"
#include "tests/support/SignalSteps.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <thread>

namespace {

// The plain default of each of the 23 parameters in ID order; the state tests below reuse it as
// the expected chunk values.
const double kDefaults[23] = {0, -24, 0, 5, 4, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 5, 5, 0, 0, 0, 100, 0, 0};

}  // namespace

TEST_F(PluginTest, FactoryAnnouncesOneDynamicsEffect) {
    // The factory comes from the module loaded once for the test program.
    vst3::IPluginFactory& factory = module_->factory();
    vst3::PFactoryInfo info{};
    ASSERT_EQ(factory.getFactoryInfo(&info), vst3::kResultOk);
    EXPECT_STREQ(info.vendor, "Moorbeckle");
    EXPECT_EQ(info.flags, 16);
    ASSERT_EQ(factory.countClasses(), 1);

    void* object = nullptr;
    ASSERT_EQ(factory.queryInterface(vst3::IPluginFactory2::iid.bytes, &object), vst3::kResultOk);
    auto* factory2 = static_cast<vst3::IPluginFactory2*>(object);
    vst3::PClassInfo2 classInfo{};
    ASSERT_EQ(factory2->getClassInfo2(0, &classInfo), vst3::kResultOk);
    // The class ID is compared as four 32-bit words.
    EXPECT_TRUE(vst3::Uid::fromWords(0xF2AEE70D, 0x00DE4F4E, 0x4D626B6C, 0x4D624C73).matches(classInfo.cid));
    // 0x7FFFFFFF is the SDK's many-instances cardinality.
    EXPECT_EQ(classInfo.cardinality, 0x7FFFFFFF);
    EXPECT_STREQ(classInfo.category, "Audio Module Class");
    EXPECT_STREQ(classInfo.name, "Orvalline");
    EXPECT_EQ(classInfo.classFlags, 2u);
    EXPECT_STREQ(classInfo.subCategories, "Fx|Dynamics");
    // The class itself names no vendor; only the factory info carries one.
    EXPECT_STREQ(classInfo.vendor, "");
    EXPECT_STREQ(classInfo.version, product::kVersionText);
    EXPECT_STREQ(classInfo.sdkVersion, "VST 3.8.1");
    factory2->release();

    vst3::TUID wrongClass{};
    // The out pointer is seeded with a non-null value so the test can see createInstance clear it
    // when it refuses the class.
    object = &object;
    EXPECT_NE(factory.createInstance(wrongClass, vst3::IComponent::iid.bytes, &object), vst3::kResultOk);
    EXPECT_EQ(object, nullptr);
}

// A single component object answers processor and controller interfaces alike; each pointer
// returned is released again to balance the reference queryInterface adds.
TEST_F(PluginTest, AnswersEveryInterfaceOfASingleComponentEffect) {
    auto expectInterface = [&](const vst3::Uid& iid) {
        void* object = nullptr;
        ASSERT_EQ(plugin().component().queryInterface(iid.bytes, &object), vst3::kResultOk);
        ASSERT_NE(object, nullptr);
        static_cast<vst3::FUnknown*>(object)->release();
    };
    for (const vst3::Uid& iid :
         {vst3::FUnknown::iid, vst3::IPluginBase::iid, vst3::IComponent::iid, vst3::IAudioProcessor::iid,
          vst3::IEditController::iid, vst3::IEditController2::iid, vst3::IUnitInfo::iid, vst3::IMidiMapping::iid,
          vst3::IConnectionPoint::iid, vst3::IProcessContextRequirements::iid, vst3::ChannelContext::IInfoListener::iid,
          vst3::IGainReductionInfo::iid})
        expectInterface(iid);
    // Seeded non-null, as above, so clearing on refusal can be seen.
    void* object = &object;
    EXPECT_EQ(plugin().component().queryInterface(vst3::IPluginFactory::iid.bytes, &object), vst3::kNoInterface);
    EXPECT_EQ(object, nullptr);
}

TEST_F(PluginTest, AcceptsOnlyMonoToMonoAndStereoToStereo) {
    struct Case {
        vst3::SpeakerArrangement in, out;
        bool accepted;
    };
    const Case cases[] = {
        {vst3::SpeakerArr::kMono, vst3::SpeakerArr::kMono, true},
        {vst3::SpeakerArr::kStereo, vst3::SpeakerArr::kStereo, true},
        {vst3::SpeakerArr::kMono, vst3::SpeakerArr::kStereo, false},
        {vst3::SpeakerArr::kStereo, vst3::SpeakerArr::kMono, false},
        {0x3F, 0x3F, false},  // 5.1
    };
    for (const Case& c : cases) {
        // Copies, because setBusArrangements takes non-const pointers.
        vst3::SpeakerArrangement in = c.in, out = c.out;
        EXPECT_EQ(plugin().processor().setBusArrangements(&in, 1, &out, 1) == vst3::kResultTrue, c.accepted)
            << c.in << " -> " << c.out;
    }
    vst3::BusInfo bus{};
    ASSERT_EQ(plugin().component().getBusInfo(vst3::kAudio, vst3::kInput, 0, bus), vst3::kResultOk);
    EXPECT_EQ(framework::fromUtf16Field(bus.name, 128), "Input");
    ASSERT_EQ(plugin().component().getBusInfo(vst3::kAudio, vst3::kOutput, 0, bus), vst3::kResultOk);
    EXPECT_EQ(framework::fromUtf16Field(bus.name, 128), "Output");
    // There is no event input bus and processing adds no latency.
    EXPECT_EQ(plugin().component().getBusCount(vst3::kEvent, vst3::kInput), 0);
    EXPECT_EQ(plugin().processor().getLatencySamples(), 0u);
}

TEST_F(PluginTest, PublishesTheHostBypassAheadOfTheTwentyThreeParameters) {
    // The program change of the factory presets comes last (FactoryProgramsTest).
    ASSERT_EQ(controller().getParameterCount(), 25);
    vst3::ParameterInfo info{};
    // Index 0 is the host bypass with its own ID 65536, so every product parameter sits at index
    // ID + 1.
    ASSERT_EQ(controller().getParameterInfo(0, info), vst3::kResultOk);
    EXPECT_EQ(info.id, kHostBypass);
    // Titled apart from the product's own "Bypass" (ID 10), so that hosts list two different names.
    EXPECT_EQ(plugin().title(info), "Host Bypass");
    EXPECT_EQ(framework::fromUtf16Field(info.shortTitle, 128), "Host Bypass");
    EXPECT_EQ(info.flags,
              vst3::ParameterInfo::kCanAutomate | vst3::ParameterInfo::kIsList | vst3::ParameterInfo::kIsBypass);
    EXPECT_EQ(text(kHostBypass), "off");

    const char* names[23] = {"Input",
                             "Drive",
                             "Ratio",
                             "Attack",
                             "Release",
                             "Left Bypass",
                             "Peak Reduction",
                             "KR-2B Bypass",
                             "Order",
                             "Output",
                             "Bypass",
                             "Auto Gain",
                             "Left Model",
                             "KR-XT Ratio",
                             "KR-XT Drive",
                             "KR-XT Attack",
                             "KR-XT Release",
                             "KR-XT Distortion",
                             "KR-XT Saturation",
                             "KR-XT Warmth",
                             "Mix",
                             "KR-2B Mode",
                             "Key"};
    // For each product parameter the ID, the title, the current plain value and the declared
    // default must all agree with names and kDefaults.
    for (int i = 0; i < 23; ++i) {
        ASSERT_EQ(controller().getParameterInfo(i + 1, info), vst3::kResultOk);
        EXPECT_EQ(info.id, static_cast<vst3::ParamID>(i));
        EXPECT_EQ(plugin().title(info), names[i]);
        EXPECT_DOUBLE_EQ(plain(info.id), kDefaults[i]) << names[i];
        EXPECT_DOUBLE_EQ(controller().normalizedParamToPlain(info.id, info.defaultNormalizedValue), kDefaults[i])
            << names[i];
        EXPECT_TRUE(info.flags & vst3::ParameterInfo::kCanAutomate);
    }
    // Index kRatio + 1 because of the bypass at index 0; 4 steps make a five-entry list.
    ASSERT_EQ(controller().getParameterInfo(kRatio + 1, info), vst3::kResultOk);
    EXPECT_EQ(info.stepCount, 4);
    EXPECT_TRUE(info.flags & vst3::ParameterInfo::kIsList);
    // Mix is continuous, so it has no steps and carries a unit instead.
    ASSERT_EQ(controller().getParameterInfo(kMix + 1, info), vst3::kResultOk);
    EXPECT_EQ(info.stepCount, 0);
    EXPECT_EQ(plugin().units(info), "%");
    // Index 25 is one past the last parameter.
    EXPECT_EQ(controller().getParameterInfo(25, info), vst3::kInvalidArgument);
}

TEST_F(PluginTest, DisplayTexts) {
    struct Case {
        vst3::ParamID id;
        double value;
        const char* text;
    };
    // Worked texts: Output shows a sign and one decimal, +3.0; Mix rounds to a whole number, 57.4
    // to 57; Attack keeps one decimal, 5.26 to 5.3; lists show their entry's text, Ratio 4 as All.
    const Case cases[] = {
        {kOutput, -24.0, "-24.0"}, {kOutput, 0.0, "0.0"},     {kOutput, 3.0, "+3.0"},   {kMix, 57.4, "57"},
        {kAttack, 5.26, "5.3"},    {kRatio, 4.0, "All"},      {kXtRatio, 4.0, "2"},     {kOrder, 1.0, "KR-2B > KR-40"},
        {kAutoGain, 0.0, "off"},   {kKr2bMode, 1.0, "Limit"}, {kDrive, -24.0, "-24.0"},
    };
    for (const Case& c : cases) {
        setPlain(c.id, c.value);
        EXPECT_EQ(text(c.id), c.text) << c.id << " at " << c.value;
    }
    // The text rounds, but the stored value keeps 57.4.
    setPlain(kMix, 57.4);
    EXPECT_NEAR(plain(kMix), 57.4, 1e-9) << "continuous values are not rounded to the step";
}

TEST_F(PluginTest, TypedNumbersTakeOnlyTheirOwnUnitAfterThem) {
    struct Case {
        vst3::ParamID id;
        const char* typed;
        std::optional<double> value;
    };
    // Input's "99" comes back as 18, the top of its range, while a wrong unit, text after the
    // number, exponents, hexadecimal and names of special values are refused. Unit matching
    // ignores case and surrounding spaces, so "-4.5 db " reads as -4.5, and the comma in the
    // Output case is read as a decimal point.
    const Case cases[] = {
        {kOutput,
         "\xE2\x88\x92"
         "3,5 dB",
         -3.5},
        {kDrive, "12", 12.0},
        {kInput, "99", 18.0},
        {kInput, "  -4.5dB", -4.5},
        {kInput, "-4.5 db ", -4.5},
        {kMix, "50 %", 50.0},
        // Text after the number is refused rather than ignored.
        {kDrive, "3dB junk", std::nullopt},
        {kDrive, "1e309", std::nullopt},
        {kDrive, "1e1", std::nullopt},
        {kDrive, "0x10", std::nullopt},
        {kDrive, "inf", std::nullopt},
        {kOutput, "+2.25.7", std::nullopt},
        {kMix, "50 dB", std::nullopt},
        {kAttack, "5 dB", std::nullopt},
        {kOutput, "abc", std::nullopt},
        {kInput, "-", std::nullopt},
        {kHostBypass, "on", 1.0},
        {kHostBypass, "maybe", std::nullopt},
    };
    // typed returns the plain value, so the expected values here are in each parameter's own unit.
    for (const Case& c : cases) {
        const std::optional<double> value = typed(c.id, c.typed);
        ASSERT_EQ(value.has_value(), c.value.has_value()) << c.typed;
        if (value) {
            EXPECT_NEAR(*value, *c.value, 1e-12) << c.typed;
        }
    }
}

TEST_F(PluginTest, TypedTextForListsAndSwitchesNamesAnEntryOrIsRefused) {
    // Every list and switch: its texts as shown, in other case with spaces around, and its indices.
    for (const framework::Parameter::Declaration& declaration : product::parameterTable()) {
        // Only lists and switches are examined; continuous parameters were covered by the numeric
        // cases.
        if (declaration.kind == framework::Parameter::Kind::Continuous) continue;
        vst3::ParameterInfo info{};
        ASSERT_TRUE(plugin().findParameter(declaration.name, info)) << declaration.name;
        const auto& texts = declaration.displayTexts;
        for (size_t i = 0; i < texts.size(); ++i) {
            // The same text in upper case with a space on each side must still name the entry, so
            // matching ignores case and trims.
            std::string shouted = " " + texts[i] + " ";
            for (char& c : shouted)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            EXPECT_EQ(typed(info.id, texts[i]), static_cast<double>(i)) << declaration.name << " " << texts[i];
            EXPECT_EQ(typed(info.id, shouted), static_cast<double>(i)) << declaration.name << " " << shouted;
        }
        // A number that is no entry's text names the entry of that index.
        for (size_t i = 0; i < texts.size(); ++i) {
            // An index is only tried where no entry's text is that number, since a text takes
            // precedence over an index.
            if (std::find(texts.begin(), texts.end(), std::to_string(i)) == texts.end()) {
                EXPECT_EQ(typed(info.id, std::to_string(i)), static_cast<double>(i)) << declaration.name << " " << i;
            }
        }
        // Refused for every list: an unknown word, empty or blank text, a negative index, one past
        // the last entry, and numbers with a decimal point, hex prefix or exponent.
        for (const std::string& refused :
             {std::string("maybe"), std::string(), std::string(" "), std::string("-1"), std::to_string(texts.size()),
              std::string("1.0"), std::string("0x1"), std::string("1e0"), std::string("on off")})
            EXPECT_EQ(typed(info.id, refused), std::nullopt) << declaration.name << " \"" << refused << "\"";
    }
    // The cases a user meets: a text wins over an index, and a typo is refused, not read as entry 0.
    struct Case {
        vst3::ParamID id;
        const char* typed;
        std::optional<double> value;
    };
    // "12" names Ratio's entry 2 by its text, while "3", which is no entry's text, is read as
    // index 3; for the other ratio list the text "2" is entry 4.
    const Case cases[] = {
        {kAutoGain, "maybe", std::nullopt},
        {kAutoGain, "On", 1.0},
        {kRatio, "12", 2.0},  // the text "12", not index 12
        {kRatio, "12.0", std::nullopt},
        {kRatio, "8 ", 1.0},
        {kRatio, "all", 4.0},
        {kRatio, "3", 3.0},    // no entry reads "3": the index
        {kXtRatio, "2", 4.0},  // the text "2" sorts last
        {kLeftModel, "kr-xt", 1.0},
        {kOrder, "kr-2b > kr-40", 1.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(typed(c.id, c.typed), c.value) << c.id << " \"" << c.typed << "\"";
    // Auto Gain is set on first so a refused "of" could be seen to reset it if refusal changed
    // anything.
    setPlain(kAutoGain, 1.0);
    EXPECT_EQ(typed(kAutoGain, "of"), std::nullopt);
    EXPECT_EQ(plain(kAutoGain), 1.0) << "a refused text changes nothing";
}

TEST_F(PluginTest, NormalisedValuesOfEnumerationsRoundHalvesAwayFromZero) {
    // Worked example: Ratio has 4 steps, and 0.6*4 = 2.4 rounds to entry 2, whose text is 12.
    controller().setParamNormalized(kRatio, 0.6);
    EXPECT_EQ(plain(kRatio), 2.0);
    EXPECT_EQ(text(kRatio), "12");
    // 0.5 lies exactly on a half, which rounds up to entry 1.
    controller().setParamNormalized(kOrder, 0.5);
    EXPECT_EQ(text(kOrder), "KR-2B > KR-40");
}

TEST_F(PluginTest, DefaultComponentStateIsTheChunkTheHostBypassFlagAndTheSlots) {
    const std::vector<uint8_t> state = plugin().saveState();
    // 224 bytes of chunk and flag, then the slots: magic, length, slot, count and 23 values.
    ASSERT_EQ(state.size(), 224u + 16u + 184u);
    EXPECT_EQ(std::vector<uint8_t>(state.begin(), state.begin() + 4), (std::vector<uint8_t>{0x31, 0x53, 0x53, 0x4C}));
    EXPECT_EQ(std::vector<uint8_t>(state.begin() + 224, state.begin() + 228),
              (std::vector<uint8_t>{0x31, 0x54, 0x53, 0x4C}));
    // Expected defaults: theme 5, a 720x508 editor, the default values, and the hidden slot
    // holding the same defaults.
    testsupport::StateChunkBuilder expected;
    expected.chunk.colourTheme = 5;
    expected.chunk.editorWidth = 720;
    expected.chunk.editorHeight = 508;
    expected.chunk.values.assign(std::begin(kDefaults), std::end(kDefaults));
    expected.hiddenSlot = expected.chunk.values;
    EXPECT_EQ(state, expected.componentState());

    // The controller's own state is empty.
    vsthost::MemoryStream controllerState;
    // Everything lives in the component state, so the controller writes nothing of its own.
    EXPECT_EQ(controller().getState(&controllerState), vst3::kResultOk);
    EXPECT_TRUE(controllerState.bytes().empty());
}

TEST_F(PluginTest, StateRoundTripRestoresEveryValueAndTheHostBypass) {
    // A mix of continuous and list values, with the host bypass on, so every kind must survive the
    // trip.
    setPlain(kDrive, 12.0);
    setPlain(kRatio, 3.0);
    setPlain(kMix, 57.4);
    setPlain(kOrder, 1.0);
    controller().setParamNormalized(kHostBypass, 1.0);
    const std::vector<uint8_t> state = plugin().saveState();
    EXPECT_TRUE(savedChunk(plugin()).hostBypass);
    // The flag is a 4-byte little-endian integer ending at byte 224, so its low byte sits at 220.
    EXPECT_EQ(state[224 - 4], 1) << "the framework's copy of the flag, little-endian";

    std::string error;
    auto other = vsthost::Plugin::create(*module_, error);
    ASSERT_TRUE(other) << error;
    ASSERT_TRUE(other->restoreState(state));
    for (vst3::ParamID id = 0; id < 23; ++id)
        EXPECT_EQ(other->controller().getParamNormalized(id), controller().getParamNormalized(id)) << id;
    EXPECT_EQ(other->controller().getParamNormalized(kHostBypass), 1.0);
    // Re-saving the restored instance gives the same bytes.
    EXPECT_EQ(other->saveState(), state);
}

TEST_F(PluginTest, ReadsChunksWithOtherParameterCounts) {
    // 20 values: the last two keep their defaults; the host-bypass flag is then read at 32 + N + 160.
    std::vector<uint8_t> shortChunk = chunk(1, 720, 508, "", 0, values(20, 0.0));
    // Mix is moved off its default first; after the short chunk it reads 100 again, so parameters
    // the chunk lacks return to their defaults rather than keeping their current values.
    setPlain(kMix, 10.0);
    ASSERT_TRUE(plugin().restoreState(shortChunk));
    EXPECT_EQ(plain(kDrive), 0.0);
    EXPECT_EQ(plain(kAttack), 1.0) << "0 is constrained into Attack's range";
    EXPECT_EQ(plain(kAutoGain), 0.0);
    EXPECT_EQ(plain(kMix), 100.0);

    // 25 values: the first 23 apply, 2 are skipped.
    std::vector<double> many = values(25, 1.0);
    // The chunk's extra values beyond the 23 parameters are ignored.
    ASSERT_TRUE(plugin().restoreState(chunk(0, 720, 508, "Warm Bus", 1, many)));
    EXPECT_EQ(plain(kInput), 1.0);
    EXPECT_EQ(plain(kMix), 1.0);
    EXPECT_EQ(plain(kKr2bMode), 1.0);
}

// The 22 values of the parameters before "Key", as earlier versions wrote them; "Key" keeps its
// default.
TEST_F(PluginTest, ReadsTheFrameworkFormatWhenTheMagicIsMissing) {
    setPlain(kKey, 1.0);
    // 22 values of 8 bytes are 176 bytes.
    std::vector<uint8_t> plainValues(176);  // 22 little-endian doubles
    for (int i = 0; i < 22; ++i) {
        const double value = i == kInput ? 6.0 : kDefaults[i];
        std::memcpy(plainValues.data() + 8 * i, &value, 8);
    }
    // 176 bytes hold every value, but a component state also needs the host-bypass flag after
    // them: without it nothing is applied.
    EXPECT_FALSE(plugin().restoreState(plainValues));
    EXPECT_EQ(plain(kInput), 0.0);
    // Writes the flag 1 after the 176 bytes of values, which makes the blob the framework format.
    testsupport::StateChunkBuilder::patch(plainValues, 176, 1);
    EXPECT_TRUE(plugin().restoreState(plainValues));
    EXPECT_EQ(plain(kInput), 6.0);
    // Key had been set to 1; the blob has no value for it, so it goes back to its default.
    EXPECT_EQ(plain(kKey), 0.0);
    EXPECT_EQ(controller().getParamNormalized(kHostBypass), 1.0);
    EXPECT_EQ(savedChunk(plugin()).colourTheme, 5) << "the framework format leaves the colour theme alone";
}

// Only a blob of exactly the framework format's length with every value in range and the flag
// 0 or 1 reads as that format; anything else is refused with nothing changed.
TEST_F(PluginTest, ForeignAndDamagedStatesAreRefusedWithNothingChanged) {
    // N values of 8 bytes followed by a 4-byte flag, as the framework format stores them.
    const auto frameworkFormat = [](std::vector<double> v, int32_t flag) {
        std::vector<uint8_t> bytes(8 * v.size() + 4);
        std::memcpy(bytes.data(), v.data(), 8 * v.size());
        std::memcpy(bytes.data() + 8 * v.size(), &flag, 4);
        return bytes;
    };
    const std::vector<double> defaults(std::begin(kDefaults), std::end(kDefaults));
    std::vector<double> loud = defaults;
    loud[kInput] = 18.0;
    // A fixed seed makes the random blobs the same on every run.
    std::mt19937 random(23);
    const auto randomBytes = [&](size_t size) {
        std::vector<uint8_t> bytes(size);
        for (uint8_t& byte : bytes)
            byte = static_cast<uint8_t>(random());
        return bytes;
    };
    std::vector<uint8_t> ownDamaged = plugin().saveState();
    // Flipping the first byte breaks the magic, so the state no longer reads as our own.
    ownDamaged[0] ^= 0xFF;
    const std::string xml =
        "<?xml version=\"1.0\"?><state><param id=\"0\" value=\"6\"/>" + std::string(200, ' ') + "</state>";
    const auto withValue = [&](int index, double value) {
        std::vector<double> v = defaults;
        v[static_cast<size_t>(index)] = value;
        return frameworkFormat(v, 0);
    };
    // Four bytes too long and four too short, with otherwise valid content, to show the length
    // must match exactly.
    std::vector<uint8_t> longer = frameworkFormat(loud, 0);
    longer.resize(longer.size() + 4);
    std::vector<uint8_t> withoutFlag = frameworkFormat(loud, 0);
    withoutFlag.resize(withoutFlag.size() - 4);

    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } refused[] = {
        {"180 random bytes", randomBytes(180)},
        {"1 MiB of random bytes", randomBytes(1 << 20)},
        {"XML text", std::vector<uint8_t>(xml.begin(), xml.end())},
        {"our own state, first byte damaged", ownDamaged},
        {"values without the flag", withoutFlag},
        {"four bytes more", longer},
        {"flag 2", frameworkFormat(loud, 2)},
        {"NaN", withValue(kInput, std::nan(""))},
        {"infinity", withValue(kMix, std::numeric_limits<double>::infinity())},
        {"Input above its range", withValue(kInput, 18.5)},
        {"Ratio below its range", withValue(kRatio, -1.0)},
    };
    // Drive is moved off its default so a refused blob that still reset values would change the
    // saved state.
    setPlain(kDrive, 6.0);
    const std::vector<uint8_t> before = plugin().saveState();
    for (const auto& c : refused) {
        EXPECT_FALSE(plugin().restoreState(c.bytes)) << c.what;
        // Comparing the whole saved state proves that nothing at all changed, not just the
        // parameters.
        EXPECT_EQ(plugin().saveState(), before) << c.what;
    }
    // The format itself still reads, at its edges too.
    ASSERT_TRUE(plugin().restoreState(frameworkFormat(loud, 1)));
    EXPECT_EQ(plain(kInput), 18.0);
    EXPECT_EQ(plain(kDrive), -24.0);
    EXPECT_EQ(controller().getParamNormalized(kHostBypass), 1.0);
}

TEST_F(PluginTest, RestoredChunkFieldsAreValidated) {
    struct Case {
        int32_t theme, width, height;
        int32_t themeAfter, widthAfter, heightAfter;
    };
    // An unknown theme becomes 0, a size off the 720:508 aspect falls back to 720x508, and a valid
    // size is kept.
    const Case cases[] = {
        {9, 720, 508, 0, 720, 508},    // unknown theme becomes 0
        {3, 800, 800, 3, 720, 508},    // wrong aspect ratio
        {2, 1080, 762, 2, 1080, 762},  // accepted
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(plugin().restoreState(chunk(c.theme, c.width, c.height, "", 0, values(22, 0.0))));
        const presets::StateChunk saved = savedChunk(plugin());
        EXPECT_EQ(saved.colourTheme, c.themeAfter);
        EXPECT_EQ(saved.editorWidth, c.widthAfter);
        EXPECT_EQ(saved.editorHeight, c.heightAfter);
    }
    // 0 x 0 leaves the editor size alone.
    ASSERT_TRUE(plugin().restoreState(chunk(1, 0, 0, "", 0, values(22, 0.0))));
    EXPECT_EQ(savedChunk(plugin()).editorWidth, 1080);
}

TEST_F(PluginTest, PresetNameAndModifiedFlagTravelInTheChunk) {
    ASSERT_TRUE(plugin().restoreState(chunk(5, 720, 508, "Warm Bus", 1, values(22, 0.0))));
    const std::vector<uint8_t> state = plugin().saveState();
    // Worked size: 224 + 8 for "Warm Bus" gives 232, plus the 200 bytes of slot data (16 + 184).
    ASSERT_EQ(state.size(), 232u + 200u);
    const std::optional<presets::StateChunk> saved = testsupport::readStateChunk(state);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->presetName, "Warm Bus");
    EXPECT_TRUE(saved->presetModified);
    // The chunk gave 22 values, but the state is written with all 23.
    EXPECT_EQ(saved->values.size(), 23u);
}

TEST_F(PluginTest, NonFiniteValuesInAChunkNeverReachAParameter) {
    std::vector<double> v = values(22, 0.0);
    // NaN in Input, positive infinity in Mix, negative infinity in Ratio; all three come back
    // finite, at 0, 100 and 0.
    v[kInput] = std::nan("");
    v[kMix] = std::numeric_limits<double>::infinity();
    v[kRatio] = -std::numeric_limits<double>::infinity();
    ASSERT_TRUE(plugin().restoreState(chunk(5, 720, 508, "", 0, v)));
    EXPECT_EQ(plain(kInput), 0.0) << "NaN gives the default";
    EXPECT_EQ(plain(kMix), 100.0);
    EXPECT_EQ(plain(kRatio), 0.0);
}

TEST_F(PluginTest, ProcessesStereoAndMonoInBothSampleSizes) {
    for (bool sample64 : {false, true}) {
        for (int channels : {1, 2}) {
            ASSERT_TRUE(plugin().startProcessing(48000.0, 256, sample64, channels, channels));
            // Outputs start at 9 so a buffer the plug-in never wrote fails the bound below.
            std::vector<std::vector<double>> in(2, std::vector<double>(256)), out(2, std::vector<double>(256, 9.0));
            std::vector<std::vector<float>> in32(2, std::vector<float>(256)), out32(2, std::vector<float>(256, 9.0f));
            for (int i = 0; i < 256; ++i)
                for (int c = 0; c < 2; ++c)
                    in32[c][i] = static_cast<float>(in[c][i] = 0.25 * std::sin(0.05 * i + c));
            double* inPtr[2] = {in[0].data(), in[1].data()};
            double* outPtr[2] = {out[0].data(), out[1].data()};
            float* inPtr32[2] = {in32[0].data(), in32[1].data()};
            float* outPtr32[2] = {out32[0].data(), out32[1].data()};
            for (int block = 0; block < 8; ++block)
                ASSERT_EQ(sample64 ? plugin().process(inPtr, outPtr, 256, nullptr)
                                   : plugin().process(inPtr32, outPtr32, 256, nullptr),
                          vst3::kResultOk);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < 256; ++i) {
                    const double v = sample64 ? out[c][i] : static_cast<double>(out32[c][i]);
                    ASSERT_TRUE(std::isfinite(v));
                    ASSERT_LT(std::fabs(v), 2.0) << "output was written";
                }
            plugin().stopProcessing();
        }
    }
}

// Loud input, then silence: the filters' tails fade through values too small for a normal 32-bit
// float. The 32-bit output carries zeros there, never subnormals.
TEST_F(PluginTest, NoSubnormalReachesAThirtyTwoBitOutputAfterADecay) {
    // Three settings: the defaults, the other left model with its colouring raised, and peak
    // reduction in the second mode at half mix.
    const std::vector<std::vector<std::pair<vst3::ParamID, double>>> settings = {
        {},
        {{kLeftModel, 1.0}, {kXtWarmth, 1.0}, {kXtSaturation, 1.0}, {kXtDistortion, 1.0}},
        {{kPeakReduction, 8.0}, {kKr2bMode, 1.0}, {kMix, 50.0}},
    };
    constexpr int kBlock = 512;
    long long subnormals = 0;
    for (const auto& setting : settings) {
        for (const auto& [id, value] : setting)
            setPlain(id, value);
        ASSERT_TRUE(plugin().startProcessing(48000.0, kBlock, false, 2, 2));
        std::vector<float> left(kBlock), right(kBlock);
        float* channels[2] = {left.data(), right.data()};
        // 375 blocks, about 4 s; the first 93, about 1 s, are loud and the rest silent, so the
        // tails have time to decay.
        for (int block = 0; block < 4 * 48000 / kBlock; ++block) {
            const bool loud = block < 48000 / kBlock;
            for (int i = 0; i < kBlock; ++i)
                left[static_cast<size_t>(i)] = right[static_cast<size_t>(i)] =
                    loud ? static_cast<float>(0.9 * std::sin(0.07 * (block * kBlock + i))) : 0.0f;
            ASSERT_EQ(plugin().process(channels, channels, kBlock, nullptr), vst3::kResultOk);
            // Both channels of every block are checked, since any block of the decay can hold a
            // subnormal.
            for (const std::vector<float>* channel : {&left, &right})
                subnormals += std::count_if(channel->begin(), channel->end(),
                                            [](float s) { return std::fpclassify(s) == FP_SUBNORMAL; });
        }
        plugin().stopProcessing();
    }
    EXPECT_EQ(subnormals, 0);
}

TEST_F(PluginTest, HostBypassPassesTheInputThrough) {
    ASSERT_TRUE(plugin().startProcessing(44100.0, 64, false, 2, 2));
    vsthost::ParameterChanges changes;
    // The host bypass and a drive change arrive together at sample 0 of the very first block.
    changes.add(kHostBypass, 0, 1.0);
    changes.add(kDrive, 0, 1.0);
    std::vector<float> left(64), right(64), outLeft(64), outRight(64);
    for (int i = 0; i < 64; ++i) {
        left[i] = 0.01f * static_cast<float>(i);
        right[i] = -left[i];
    }
    float* in[2] = {left.data(), right.data()};
    float* out[2] = {outLeft.data(), outRight.data()};
    ASSERT_EQ(plugin().process(in, out, 64, &changes), vst3::kResultOk);
    // The output equals the input exactly in that first block, and both changes also reach the
    // controller.
    EXPECT_EQ(outLeft, left);
    EXPECT_EQ(outRight, right);
    EXPECT_EQ(controller().getParamNormalized(kHostBypass), 1.0);
    EXPECT_EQ(controller().getParamNormalized(kDrive), 1.0);
}

namespace {

// 1.5 s of a loud 100 Hz sine through a fresh instance at "Output" -12 dB, in blocks of 256, with
// the parameter id switched on at 0.5 s and off at 1.0 s; the left output, and the component
// state saved while the switch was on.
struct BypassRender {
    // Left output and input of the whole render, plus the state saved while the switch is on.
    std::vector<float> input, output;
    std::vector<uint8_t> stateWhileOn;
};

BypassRender renderToggling(vsthost::Module& module, vst3::ParamID id) {
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 256;
    // 282 blocks are 72192 frames, a little over 1.5 s at 48 kHz.
    constexpr int kFrames = 282 * 256;  // 1.5 s in whole blocks
    BypassRender render;
    std::string error;
    auto plugin = vsthost::Plugin::create(module, error);
    EXPECT_TRUE(plugin) << error;
    if (!plugin) return render;
    // Output at -12 dB makes the bypassed signal differ clearly from the processed one.
    plugin->controller().setParamNormalized(kOutput, plugin->controller().plainParamToNormalized(kOutput, -12.0));
    EXPECT_TRUE(plugin->startProcessing(kRate, kBlock, false, 2, 2));
    render.input.resize(kFrames);
    render.output.resize(kFrames);
    for (int i = 0; i < kFrames; ++i)
        render.input[static_cast<size_t>(i)] =
            0.8f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 100.0 * i / kRate));
    std::vector<float> right(kBlock);
    for (int start = 0; start < kFrames; start += kBlock) {
        vsthost::ParameterChanges changes;
        // 24064 = 94*256 is the first block start at or after 24000 frames (0.5 s); 48128 =
        // 188*256 is the first at or after 48000 frames (1.0 s).
        if (start == 24064) changes.add(id, 0, 1.0);  // the first block from 0.5 s
        if (start == 48128) changes.add(id, 0, 0.0);  // the first block from 1.0 s
        std::vector<float> in(render.input.begin() + start, render.input.begin() + start + kBlock);
        // The same mono block feeds both inputs; only the left output is kept.
        float* inputs[2] = {in.data(), in.data()};
        float* outputs[2] = {render.output.data() + start, right.data()};
        EXPECT_EQ(plugin->process(inputs, outputs, kBlock, &changes), vst3::kResultOk);
        // 36096 = 141*256, about 0.75 s, well inside the bypassed span.
        if (start == 36096) render.stateWhileOn = plugin->saveState();
    }
    plugin->stopProcessing();
    return render;
}

}  // namespace

// Toggling the host's bypass does not click: it takes the 20 ms glide of "Bypass", sample for
// sample, the way back included (the compressors start from rest), and once there it passes the
// input through exactly. The state it saves is the chunk with the flag set, as always.
TEST_F(PluginTest, TheHostBypassGlidesAsBypassDoes) {
    const BypassRender host = renderToggling(*module_, kHostBypass);
    const BypassRender own = renderToggling(*module_, kBypass);
    ASSERT_EQ(host.output.size(), 72192u);
    // The output's largest step between samples may exceed the input's by at most 2%, so the
    // switch adds no click.
    EXPECT_LE(testsupport::largestStep(host.output), testsupport::largestStep(host.input) * 1.02f);
    // Bypassing through the host gives the same samples as the product's own Bypass.
    EXPECT_EQ(host.output, own.output);
    // From frame 36000 to 48000 the glide is over and the output is the input, bit for bit.
    EXPECT_EQ(std::vector<float>(host.output.begin() + 36000, host.output.begin() + 48000),
              std::vector<float>(host.input.begin() + 36000, host.input.begin() + 48000));

    // A fresh instance's state with Output -12 and the flag set; the hidden slot keeps the values
    // the instance began with.
    testsupport::StateChunkBuilder expected = testsupport::StateChunkBuilder::freshInstance();
    expected.hiddenSlot = expected.chunk.values;  // B as the instance began
    expected.chunk.values[kOutput] = -12.0;
    expected.chunk.hostBypass = true;
    EXPECT_EQ(host.stateWhileOn, expected.componentState());
}

TEST_F(PluginTest, AutomationAppliesTheLastPointOfEachQueueAndZeroSampleBlocksFlush) {
    ASSERT_TRUE(plugin().startProcessing(44100.0, 64, false, 2, 2));
    vsthost::ParameterChanges changes;
    // Three points on one queue; only the last, 0.4, is applied, which is 40 on Mix's scale.
    changes.add(kMix, 0, 0.2);
    changes.add(kMix, 10, 0.9);
    changes.add(kMix, 30, 0.4);
    // A zero-sample block with no buffers still delivers its parameter changes.
    ASSERT_EQ(plugin().process(static_cast<float* const*>(nullptr), static_cast<float* const*>(nullptr), 0, &changes),
              vst3::kResultOk);
    EXPECT_DOUBLE_EQ(plain(kMix), 40.0);
}

TEST_F(PluginTest, OneInputFeedingTwoOutputsDuplicatesChannelZero) {
    // The bus arrangement refuses mono to stereo, but a host may still send such a block.
    ASSERT_TRUE(plugin().startProcessing(44100.0, 128, true, 2, 2));
    // Right starts at 5 so it must actually be written to equal left.
    std::vector<double> mono(128), left(128), right(128, 5.0);
    for (int i = 0; i < 128; ++i)
        mono[i] = 0.3 * std::sin(0.1 * i);
    vst3::AudioBusBuffers inBus{}, outBus{};
    double* in[1] = {mono.data()};
    double* out[2] = {left.data(), right.data()};
    inBus.numChannels = 1;
    inBus.channelBuffers64 = in;
    outBus.numChannels = 2;
    outBus.channelBuffers64 = out;
    // The block is built by hand because the test host would not send a mono input to a stereo
    // output.
    vst3::ProcessData data = processData(vst3::kSample64, 128, &inBus, &outBus);
    ASSERT_EQ(plugin().processor().process(data), vst3::kResultOk);
    EXPECT_EQ(left, right);

    // No input bus at all: silence, and no gain reduction to report.
    data.numInputs = 0;
    data.inputs = nullptr;
    // With no input bus the outputs are cleared to zero and the reported reduction drops back to
    // 0.
    ASSERT_EQ(plugin().processor().process(data), vst3::kResultOk);
    EXPECT_EQ(left, std::vector<double>(128, 0.0));
    EXPECT_EQ(right, std::vector<double>(128, 0.0));
    auto* reduction = plugin().query<vst3::IGainReductionInfo>();
    ASSERT_NE(reduction, nullptr);
    EXPECT_EQ(reduction->getGainReductionValueInDb(), 0.0);
    reduction->release();
}

TEST_F(PluginTest, GainReductionIsReportedNegativeAndZeroWhileBypassed) {
    ASSERT_TRUE(plugin().startProcessing(48000.0, 512, false, 2, 2));
    // The same drive as the class-level test, here set through the controller.
    setPlain(kDrive, 36.0);
    std::vector<float> left(512), right(512);
    float* in[2] = {left.data(), right.data()};
    auto* reduction = plugin().query<vst3::IGainReductionInfo>();
    ASSERT_NE(reduction, nullptr);
    double deepest = 0.0;
    for (int block = 0; block < 40; ++block) {
        for (int i = 0; i < 512; ++i)
            left[i] = right[i] = 0.9f * static_cast<float>(std::sin(0.07 * (block * 512 + i)));
        ASSERT_EQ(plugin().process(in, in, 512, nullptr), vst3::kResultOk);
        // Reductions are negative, so the minimum keeps the deepest one seen over all blocks.
        deepest = std::min(deepest, reduction->getGainReductionValueInDb());
    }
    EXPECT_LT(deepest, -1.0) << "a driven compressor reduces gain";
    setPlain(kBypass, 1.0);
    // Bypassed, whether by the product's switch or by the host, the report reads 0 at once,
    // without another block.
    EXPECT_EQ(reduction->getGainReductionValueInDb(), 0.0);
    setPlain(kBypass, 0.0);
    controller().setParamNormalized(kHostBypass, 1.0);
    EXPECT_EQ(reduction->getGainReductionValueInDb(), 0.0);
    reduction->release();
}

TEST_F(PluginTest, InstancesCreatedFromSeveralThreadsAreAllMade) {
    std::vector<std::thread> threads;
    std::atomic<int> made{0};
    // 4 threads making 3 instances each, so all 12 must succeed.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 3; ++i) {
                std::string error;
                if (auto instance = vsthost::Plugin::create(*module_, error)) ++made;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(made.load(), 12);
}

TEST_F(PluginTest, NonFiniteHostValuesAreRefusedOrConstrained) {
    // A NaN or infinite sample rate makes setup fail.
    vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, 512, std::nan("")};
    EXPECT_NE(plugin().processor().setupProcessing(setup), vst3::kResultOk);
    setup.sampleRate = std::numeric_limits<double>::infinity();
    EXPECT_NE(plugin().processor().setupProcessing(setup), vst3::kResultOk);

    // A NaN normalized value reads as plain 0 and shows as off, and setting Input to NaN leaves it
    // at 0.
    EXPECT_EQ(controller().normalizedParamToPlain(kHostBypass, std::nan("")), 0.0);
    vst3::String128 text{};
    ASSERT_EQ(controller().getParamStringByValue(kHostBypass, std::nan(""), text), vst3::kResultOk);
    EXPECT_EQ(framework::fromUtf16Field(text, 128), "off");
    controller().setParamNormalized(kInput, std::nan(""));
    EXPECT_EQ(plain(kInput), 0.0);
}
