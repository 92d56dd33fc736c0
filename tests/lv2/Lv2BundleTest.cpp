// The built LV2 bundle as the LV2 tools see it: the validator, lv2info and lilv's reading of the ports.
#include "Lv2Host.h"
#include "framework/lv2/Lv2Plugin.h"
#include "platform/Files.h"
#include "presets/FactoryPresets.h"
#include "presets/StateChunk.h"
#include "product/Parameters.h"
#include "tests/support/Program.h"
#include "tests/support/TempFolder.h"

#include <lv2/atom/atom.h>
#include <lv2/presets/presets.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using lv2test::World;

// Gives an empty string for a null node, so a missing symbol, name or unit fails the comparison
// with a readable message instead of crashing; the node is not freed here, and its owner stays in
// charge of it.
std::string nodeText(const LilvNode* node) { return node ? lilv_node_as_string(node) : ""; }

// Runs the validator over all three Turtle files of the built bundle together, so references
// between them resolve.
TEST(Lv2Bundle, ValidatorFindsNoError) {
    const fs::path bundle = ORVALLINE_LV2_BUNDLE;
    const testsupport::ProgramRun outcome =
        testsupport::runProgram({.arguments = {"lv2_validate", (bundle / "manifest.ttl").string(),
                                               (bundle / "Orvalline.ttl").string(), (bundle / "presets.ttl").string()},
                                 .errorsWithOutput = true});
    // The exit code alone is not enough; the summary line must also report zero errors.
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    EXPECT_NE(outcome.output.find("Found 0 errors"), std::string::npos) << outcome.output;
}

// Every parameter of the table is a control input with its name, symbol, range, default, unit
// and kind; then the host bypass and the outputs: the stages' gain reduction, the meters and the
// auto gain, in dB.
TEST(Lv2Bundle, PortsFollowTheParameterTable) {
    // The world is loaded once per test program, and the plug-in is null when lilv found no
    // plug-in with that URI.
    World& world = World::get();
    const LilvPlugin* plugin = world.plugin();
    ASSERT_NE(plugin, nullptr);
    LilvWorld* w = world.world();
    // Every node made through this lambda belongs to the test and is freed by hand below.
    auto uri = [&](const char* text) { return lilv_new_uri(w, text); };
    LilvNode* integer = uri(LV2_CORE__integer);
    LilvNode* toggled = uri(LV2_CORE__toggled);
    LilvNode* enumeration = uri(LV2_CORE__enumeration);
    LilvNode* unitPredicate = uri("http://lv2plug.in/ns/extensions/units#unit");
    LilvNode* designation = uri(LV2_CORE__designation);
    LilvNode* outputClass = uri(LILV_URI_OUTPUT_PORT);

    const auto& table = product::parameterTable();
    const char* const outputs[] = {"left_gain_reduction", "kr_2b_gain_reduction", "input_peak",       "input_level",
                                   "output_peak",         "output_level",         "auto_gain_applied"};
    // "Key" and the key input came after the first release: every earlier port keeps its index.
    const framework::lv2::PortLayout layout{static_cast<uint32_t>(table.size()),
                                            static_cast<uint32_t>(std::size(outputs)), product::kKey, true};
    // The layout is built from the parameter count, the output count, the Key parameter and a
    // flag, and the plug-in must have exactly as many ports as it says.
    ASSERT_EQ(lilv_plugin_get_num_ports(plugin), layout.count());
    // Fixed indexes are pinned so that any change to the table or the layout that would move an
    // already published port fails here: Kr2bMode at 25, the bypass at 26, notify at 35 and Key at
    // 36.
    EXPECT_EQ(layout.parameter(product::kKr2bMode), 25u);
    EXPECT_EQ(layout.enabled(), 26u);
    EXPECT_EQ(layout.notify(), 35u);
    EXPECT_EQ(layout.parameter(product::kKey), 36u);
    LilvNode* optional = uri(LV2_CORE__connectionOptional);
    LilvNode* sideChain = uri(LV2_CORE_PREFIX "isSideChain");
    LilvNode* group = uri("http://lv2plug.in/ns/ext/port-groups#group");
    LilvNode* audioClass = uri(LV2_CORE__AudioPort);
    // Both key input channels, at keyIn() and keyIn() + 1, must be audio ports marked as side
    // chain and connection-optional, with their symbols in left then right order.
    for (uint32_t c = 0; c < 2; ++c) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, layout.keyIn() + c);
        EXPECT_EQ(nodeText(lilv_port_get_symbol(plugin, port)), c == 0 ? "sidechain_l" : "sidechain_r");
        EXPECT_TRUE(lilv_port_is_a(plugin, port, audioClass));
        EXPECT_TRUE(lilv_port_has_property(plugin, port, sideChain));
        EXPECT_TRUE(lilv_port_has_property(plugin, port, optional));
        LilvNodes* groups = lilv_port_get_value(plugin, port, group);
        // A null result counts as zero groups, so each port must name exactly one group.
        EXPECT_EQ(groups ? lilv_nodes_size(groups) : 0u, 1u);
        lilv_nodes_free(groups);
    }
    // These three nodes are only used by the key input checks; the rest are freed at the end of
    // the test.
    for (LilvNode* node : {sideChain, group, audioClass})
        lilv_node_free(node);
    // The class is looked up only when lilv returns one, so a plug-in without a class fails the
    // comparison instead of crashing.
    EXPECT_EQ(
        nodeText(lilv_plugin_get_class(plugin) ? lilv_plugin_class_get_uri(lilv_plugin_get_class(plugin)) : nullptr),
        LV2_CORE__CompressorPlugin);
    for (size_t i = 0; i < table.size(); ++i) {
        const auto& row = table[i];
        SCOPED_TRACE(row.name);
        // The port comes from layout.parameter(i), not from i itself, because table indexes and
        // port indexes differ once Key sits after the bypass and the outputs.
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, layout.parameter(static_cast<int>(i)));
        LilvNode* name = lilv_port_get_name(plugin, port);
        EXPECT_EQ(nodeText(name), row.name);
        lilv_node_free(name);
        // The symbol is not stored in the table but derived from the name, and it must match what
        // the Turtle writer put out.
        EXPECT_EQ(nodeText(lilv_port_get_symbol(plugin, port)), framework::lv2::portSymbol(row.name));
        LilvNode *defaultValue = nullptr, *minimum = nullptr, *maximum = nullptr;
        // lilv hands out new nodes that the caller must free; the values are compared as floats
        // because the ports are float and the table holds doubles.
        lilv_port_get_range(plugin, port, &defaultValue, &minimum, &maximum);
        EXPECT_FLOAT_EQ(lilv_node_as_float(defaultValue), static_cast<float>(row.defaultValue));
        EXPECT_FLOAT_EQ(lilv_node_as_float(minimum), static_cast<float>(row.minimum));
        EXPECT_FLOAT_EQ(lilv_node_as_float(maximum), static_cast<float>(row.maximum));
        lilv_node_free(defaultValue);
        lilv_node_free(minimum);
        lilv_node_free(maximum);

        // Only the "dB" and "%" labels map to an LV2 unit; a port with any other label must
        // declare no unit at all.
        LilvNodes* units = lilv_port_get_value(plugin, port, unitPredicate);
        const std::string unit = units ? nodeText(lilv_nodes_get_first(units)) : "";
        lilv_nodes_free(units);
        EXPECT_EQ(unit, row.label == "dB"  ? "http://lv2plug.in/ns/extensions/units#db"
                        : row.label == "%" ? "http://lv2plug.in/ns/extensions/units#pc"
                                           : "");

        using Kind = framework::Parameter::Kind;
        // Every kind other than Continuous is marked integer, so a Switch is both integer and
        // toggled, and an Enumeration is both integer and enumeration.
        EXPECT_EQ(lilv_port_has_property(plugin, port, integer), row.kind != Kind::Continuous);
        EXPECT_EQ(lilv_port_has_property(plugin, port, toggled), row.kind == Kind::Switch);
        EXPECT_EQ(lilv_port_has_property(plugin, port, enumeration), row.kind == Kind::Enumeration);
        LilvScalePoints* points = lilv_port_get_scale_points(plugin, port);
        // The vector is sized to the display texts for an enumeration and left empty otherwise, so
        // a scale point on any other kind fails ASSERT_LT. Each point's value is used as its
        // index: with texts {"A", "B", "C"}, the point of value 1 must carry "B". Values outside
        // 0..n-1 fail, and a missing point leaves an empty label that fails the comparison below.
        std::vector<std::string> labels(row.kind == Kind::Enumeration ? row.displayTexts.size() : 0);
        LILV_FOREACH(scale_points, it, points) {
            const LilvScalePoint* point = lilv_scale_points_get(points, it);
            const int value = lilv_node_as_int(lilv_scale_point_get_value(point));
            ASSERT_GE(value, 0);
            ASSERT_LT(static_cast<size_t>(value), labels.size());
            labels[static_cast<size_t>(value)] = nodeText(lilv_scale_point_get_label(point));
        }
        lilv_scale_points_free(points);
        EXPECT_EQ(labels, row.kind == Kind::Enumeration ? row.displayTexts : std::vector<std::string>{});
    }

    // The host bypass port must carry the lv2:enabled designation and be a toggle.
    const LilvPort* enabled = lilv_plugin_get_port_by_index(plugin, layout.enabled());
    LilvNodes* designations = lilv_port_get_value(plugin, enabled, designation);
    EXPECT_EQ(designations ? nodeText(lilv_nodes_get_first(designations)) : "", LV2_CORE__enabled);
    lilv_nodes_free(designations);
    EXPECT_TRUE(lilv_port_has_property(plugin, enabled, toggled));

    // The outputs must sit in the order of the array above, each one an output port with the dB
    // unit.
    for (size_t i = 0; i < std::size(outputs); ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, layout.output(i));
        EXPECT_EQ(nodeText(lilv_port_get_symbol(plugin, port)), outputs[i]);
        EXPECT_TRUE(lilv_port_is_a(plugin, port, outputClass));
        LilvNodes* units = lilv_port_get_value(plugin, port, unitPredicate);
        EXPECT_EQ(units ? nodeText(lilv_nodes_get_first(units)) : "", "http://lv2plug.in/ns/extensions/units#db");
        lilv_nodes_free(units);
    }
    // The settings exchange with the UI: optional atom ports, so hosts without a UI may ignore them.
    LilvNode* atomPort = uri(LV2_ATOM__AtomPort);
    // Both atom ports are optional, and only notify is an output.
    for (const uint32_t index : {layout.control(), layout.notify()}) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, index);
        EXPECT_TRUE(lilv_port_is_a(plugin, port, atomPort)) << index;
        EXPECT_TRUE(lilv_port_has_property(plugin, port, optional)) << index;
        EXPECT_EQ(lilv_port_is_a(plugin, port, outputClass), index == layout.notify());
    }
    for (LilvNode* node : {integer, toggled, enumeration, unitPredicate, designation, outputClass, atomPort, optional})
        lilv_node_free(node);
}

// The factory presets as LV2 presets: lv2info lists them, and lilv's preset loading sets the
// ports and restores the state the preset file holds.
TEST(Lv2Bundle, FactoryPresetsAreLv2Presets) {
    // The newline after each name ties the match to the end of a line, and the search starts after
    // "Presets:", so a name that only shows up elsewhere in the listing does not count.
    const std::vector<presets::PresetRecord>& factory = presets::factoryPresets();
    const testsupport::ProgramRun outcome =
        testsupport::runProgram({.arguments = {"lv2info", lv2test::kPluginUri}, .errorsWithOutput = true});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.output;
    const std::size_t listed = outcome.output.find("Presets:");
    ASSERT_NE(listed, std::string::npos) << outcome.output;
    for (const presets::PresetRecord& record : factory)
        EXPECT_NE(outcome.output.find(record.name + "\n", listed), std::string::npos) << record.name;

    World& world = World::get();
    LilvWorld* w = world.world();
    LilvNode* presetClass = lilv_new_uri(w, LV2_PRESETS__Preset);
    LilvNode* label = lilv_new_uri(w, LILV_NS_RDFS "label");
    // The presets are the resources related to the plug-in that are of the Preset class. Each
    // preset's file is loaded before its label and state can be read.
    LilvNodes* related = lilv_plugin_get_related(world.plugin(), presetClass);
    std::vector<std::string> labels;
    LILV_FOREACH(nodes, it, related) {
        const LilvNode* preset = lilv_nodes_get(related, it);
        lilv_world_load_resource(w, preset);
        LilvNode* name = lilv_world_get(w, preset, label, nullptr);
        labels.push_back(nodeText(name));
        lilv_node_free(name);
        SCOPED_TRACE(labels.back());
        // Every preset lilv finds must be a factory record with that exact name, and the record's
        // state chunk must parse.
        const auto record = std::find_if(factory.begin(), factory.end(),
                                         [&](const presets::PresetRecord& r) { return r.name == labels.back(); });
        ASSERT_NE(record, factory.end());
        const std::optional<presets::StateChunk::Parsed> expected = presets::StateChunk::parse(record->state);
        ASSERT_TRUE(expected);

        LilvState* state = lilv_state_new_from_world(w, world.map().lv2(), preset);
        ASSERT_NE(state, nullptr);
        // Each preset gets a fresh instance, so no value is left over from the preset before.
        auto instance = lv2test::Instance::create(48000.0, 64);
        ASSERT_TRUE(instance);
        // The restore callback is a captureless lambda passed as a function pointer, so the
        // instance and the list of values set reach it only through this struct as user data.
        struct Ports {
            lv2test::Instance* instance;
            std::vector<std::pair<std::string, double>> set;
        } ports{instance.get(), {}};
        lilv_state_restore(
            state, instance->lilv(),
            [](const char* symbol, void* data, const void* value, uint32_t size, uint32_t type) {
                auto* restored = static_cast<Ports*>(data);
                // Only values that are single atom:Float numbers are taken. A port restored with
                // any other type is skipped, which the count check below then catches.
                if (size == sizeof(float) && type == lv2test::World::get().map().map(LV2_ATOM__Float)) {
                    restored->set.emplace_back(symbol, *static_cast<const float*>(value));
                    restored->instance->control(symbol) = *static_cast<const float*>(value);
                }
            },
            &ports, 0, nullptr);
        lilv_state_free(state);

        // A port for every parameter, with the preset's value.
        const auto& table = product::parameterTable();
        // Exactly one float value per parameter: the preset sets no bypass or other port, and it
        // sets no parameter twice.
        ASSERT_EQ(ports.set.size(), table.size());
        for (std::size_t i = 0; i < table.size(); ++i) {
            const auto found = std::find_if(ports.set.begin(), ports.set.end(), [&](const auto& entry) {
                return entry.first == framework::lv2::portSymbol(table[i].name);
            });
            ASSERT_NE(found, ports.set.end()) << table[i].name;
            EXPECT_FLOAT_EQ(static_cast<float>(found->second), static_cast<float>(expected->chunk.values[i]))
                << table[i].name;
        }
        // The state restored is the preset's: the instance saves it back with the preset's name.
        instance->run(64);
        // save() returns the plug-in's one state property. Its chunk must carry the preset's name
        // and the same values the record holds.
        const std::optional<presets::StateChunk::Parsed> saved = presets::StateChunk::parse(instance->save().bytes);
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->chunk.presetName, record->name);
        EXPECT_EQ(saved->chunk.values, expected->chunk.values);
    }
    lilv_nodes_free(related);
    lilv_node_free(label);
    lilv_node_free(presetClass);
    // The labels are sorted but the names keep their factory order, so this passes only when
    // factoryPresets() is already sorted by name and lilv found every preset exactly once.
    std::vector<std::string> names;
    for (const presets::PresetRecord& record : factory)
        names.push_back(record.name);
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(labels, names);
}

// lv2info must print every port lilv knows, with its index and symbol, in lv2info's fixed-width
// layout.
TEST(Lv2Bundle, Lv2infoListsEveryPort) {
    const testsupport::ProgramRun outcome =
        testsupport::runProgram({.arguments = {"lv2info", lv2test::kPluginUri}, .errorsWithOutput = true});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.output;
    const LilvPlugin* plugin = World::get().plugin();
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports(plugin); ++i) {
        const std::string symbol = nodeText(lilv_port_get_symbol(plugin, lilv_plugin_get_port_by_index(plugin, i)));
        EXPECT_NE(outcome.output.find("Port " + std::to_string(i) + ":"), std::string::npos) << i;
        EXPECT_NE(outcome.output.find("Symbol:      " + symbol + "\n"), std::string::npos) << symbol;
    }
    EXPECT_NE(outcome.output.find("Class:             Compressor"), std::string::npos) << outcome.output;
}

}  // namespace

// The Turtle writer needs nothing of the user's: with HOME and XDG_DATA_HOME at an empty folder,
// which stays empty, it writes exactly what the build wrote.
TEST(Lv2Bundle, TheTurtleWriterNeedsNoUserFolder) {
    // Both folders are fresh: one serves as HOME and XDG_DATA_HOME, the other receives the written
    // bundle files.
    const testsupport::TempFolder home, out;
    const testsupport::ProgramRun run = testsupport::runProgram(
        {.arguments = {ORVALLINE_LV2_TURTLE, "--out-dir", out.path().string()},
         .environment = {{"HOME", home.path().string()}, {"XDG_DATA_HOME", home.path().string()}}});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    // The writer must not create anything in the home it was given, not even caches or
    // configuration.
    EXPECT_TRUE(fs::is_empty(home.path()));
    for (const char* file : {"manifest.ttl", "Orvalline.ttl", "presets.ttl"}) {
        const std::optional<std::string> written = platform::readWholeFile(out.path() / file);
        ASSERT_TRUE(written) << file;
        // The build's bundle must hold each file, and its bytes must be identical to what this run
        // wrote.
        EXPECT_EQ(platform::readWholeFile(fs::path(ORVALLINE_LV2_BUNDLE) / file), *written) << file;
    }
}
