/*
 * Builds the Turtle text of an LV2 bundle from a PluginInfo: the manifest, the plug-in and UI
 * description, and the presets. pluginTurtle numbers the ports through PortLayout, the same layout
 * the instance uses to find its ports when it runs. Port symbols and preset URIs both come from
 * portSymbol, so a preset's lv2:symbol entries name the plug-in's ports. presetsTurtle and
 * pluginTurtle report a conflict in error and then return an empty string.
 */
#include "framework/lv2/Lv2Turtle.h"

#include <cstdio>
#include <set>
#include <sstream>

namespace framework::lv2 {

namespace {

// Shared by the plug-in data only; the manifest and presets texts declare their own, shorter
// prefix sets.
const char* const kPrefixes = "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
                              "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
                              "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
                              "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
                              "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                              "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
                              "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
                              "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                              "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                              "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                              "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
                              "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                              "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n\n";

// Wraps text in double quotes and puts a backslash before each double quote or backslash, so a"b
// becomes "a\"b".
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// A decimal Turtle literal; whole numbers without a fraction.
std::string number(double value) {
    char text[32];
    // Up to nine significant digits, so 1.5 gives "1.5", 2.0 gives "2" and 1e10 gives "1e+10"; the
    // comparison turns -0.0 into 0.0, so it prints "0" rather than "-0".
    std::snprintf(text, sizeof text, "%.9g", value == 0.0 ? 0.0 : value);
    return text;
}

// The preset's URI: the plug-in's, with a fragment from the name.
std::string presetUri(const PluginInfo& info, const BundlePreset& preset) {
    // Names that reduce to the same symbol ("Soft Clip" and "soft-clip" both give
    // #preset-soft_clip) share a URI; presetsTurtle refuses such a pair, the manifest does not
    // check.
    return info.uri + "#preset-" + portSymbol(preset.name);
}

// A decimal that Turtle reads as a decimal, never as an integer, so hosts take it as a float.
std::string decimal(double value) {
    std::string text = number(value);
    // "2" becomes "2.0", while "1.5" and "1e+10" already read as non-integers and stay as they
    // are.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

// Any other label gives an empty string, and the callers then write no units:unit.
std::string unitOf(const std::string& label) {
    if (label == "dB") return "units:db";
    if (label == "%") return "units:pc";
    return {};
}

}  // namespace

// The manifest only points at the other files: the plug-in and UI are described in dataFile, each
// preset in presetsFile.
std::string manifestTurtle(const PluginInfo& info, const std::string& dataFile, std::span<const BundlePreset> presets,
                           const std::string& presetsFile) {
    std::ostringstream out;
    out << "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
        << "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
        << "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
        << "@prefix ui:   <http://lv2plug.in/ns/extensions/ui#> .\n\n"
        << "<" << info.uri << ">\n"
        << "    a lv2:Plugin ;\n"
        << "    lv2:binary <" << info.binary << "> ;\n"
        << "    rdfs:seeAlso <" << dataFile << "> .\n";
    // A UI entry is written only when the bundle names a UI binary.
    if (!info.uiBinary.empty())
        out << "\n<" << info.uiUri() << ">\n"
            << "    a ui:X11UI ;\n"
            << "    ui:binary <" << info.uiBinary << "> ;\n"
            << "    rdfs:seeAlso <" << dataFile << "> .\n";
    for (const BundlePreset& preset : presets)
        out << "\n<" << presetUri(info, preset) << ">\n"
            << "    a pset:Preset ;\n"
            << "    lv2:appliesTo <" << info.uri << "> ;\n"
            << "    rdfs:label " << quoted(preset.name) << " ;\n"
            << "    rdfs:seeAlso <" << presetsFile << "> .\n";
    return out.str();
}

// Each preset gives every parameter's value by port symbol and adds the whole component state
// under the state key.
std::string presetsTurtle(const PluginInfo& info, std::span<const Parameter::Declaration> parameters,
                          std::span<const BundlePreset> presets, std::string& error) {
    std::ostringstream out;
    out << "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
        << "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
        << "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
        << "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
        << "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
        << "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
        << "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n\n"
        // The key the plug-in stores its state under, so that the presets' states are described.
        << "<" << info.stateKey() << ">\n"
        << "    a rdf:Property ;\n"
        << "    rdfs:label " << quoted(info.name + " state") << " ;\n"
        << "    rdfs:range atom:Chunk .\n";
    std::set<std::string> uris;
    for (const BundlePreset& preset : presets) {
        const std::string uri = presetUri(info, preset);
        // A repeated URI stops the whole text, so no preset is written twice under one subject.
        if (!uris.insert(uri).second) {
            error = "two presets share the URI <" + uri + ">";
            return {};
        }
        // Values are matched to parameters by position, so the counts must agree exactly.
        if (preset.values.size() != parameters.size()) {
            error = "the preset \"" + preset.name + "\" does not hold every parameter";
            return {};
        }
        out << "\n<" << uri << ">\n"
            << "    a pset:Preset ;\n"
            << "    lv2:appliesTo <" << info.uri << "> ;\n"
            << "    rdfs:label " << quoted(preset.name) << " ;\n"
            << "    rdfs:comment " << quoted(preset.comment) << " ;\n"
            << "    lv2:port";
        // The port entries are joined by commas under the one lv2:port predicate; each value goes
        // through decimal so hosts read a float.
        for (std::size_t i = 0; i < parameters.size(); ++i)
            out << (i == 0 ? " [\n" : " , [\n") << "        lv2:symbol " << quoted(portSymbol(parameters[i].name))
                << " ;\n        pset:value " << decimal(preset.values[i]) << "\n    ]";
        // The state as the plug-in stores it: one chunk, which lilv reads back as an atom:Chunk.
        out << " ;\n    state:state [\n        <" << info.stateKey() << "> \"" << preset.stateBase64
            << "\"^^xsd:base64Binary\n    ] .\n";
    }
    return out.str();
}

std::string pluginTurtle(const PluginInfo& info, std::span<const Parameter::Declaration> parameters,
                         std::string& error) {
    // The indices written here must match the ones the instance reads; taking both from PortLayout
    // keeps them the same.
    const PortLayout layout = info.portLayout(static_cast<int>(parameters.size()));
    std::set<std::string> symbols;
    std::ostringstream ports;
    bool first = true;
    // Opens a port entry without closing it, so callers can append properties before calling end;
    // a repeated symbol records only the first conflict in error and writing goes on.
    auto port = [&](uint32_t index, const char* types, const std::string& name, const std::string& symbol) {
        if (!symbols.insert(symbol).second && error.empty()) error = "two ports share the symbol \"" + symbol + "\"";
        ports << (first ? "    lv2:port [\n" : " , [\n") << "        a " << types << " ;\n"
              << "        lv2:index " << index << " ;\n"
              << "        lv2:symbol " << quoted(symbol) << " ;\n"
              << "        lv2:name " << quoted(name);
        first = false;
    };
    auto end = [&] { ports << " ;\n    ]"; };
    // The properties follow the entry opened by port, so range is called between port and end.
    auto range = [&](double minimum, double maximum, double defaultValue) {
        ports << " ;\n        lv2:default " << number(defaultValue) << " ;\n        lv2:minimum " << number(minimum)
              << " ;\n        lv2:maximum " << number(maximum);
    };

    const char* const sides[2] = {"Left", "Right"};
    for (uint32_t c = 0; c < 2; ++c) {
        // ORing the first letter with 0x20 makes it lower case: 'L' gives "in_l", 'R' gives
        // "in_r".
        port(PortLayout::kAudioIn + c, "lv2:AudioPort, lv2:InputPort", std::string("Input ") + sides[c],
             std::string("in_") + static_cast<char>(sides[c][0] | 0x20));
        end();
    }
    for (uint32_t c = 0; c < 2; ++c) {
        port(PortLayout::kAudioOut + c, "lv2:AudioPort, lv2:OutputPort", std::string("Output ") + sides[c],
             std::string("out_") + static_cast<char>(sides[c][0] | 0x20));
        end();
    }
    for (size_t i = 0; i < parameters.size(); ++i) {
        const Parameter param(parameters[i]);
        port(layout.parameter(static_cast<int>(i)), "lv2:InputPort, lv2:ControlPort", param.name(),
             portSymbol(param.name()));
        range(param.minimum(), param.maximum(), param.defaultValue());
        if (const std::string unit = unitOf(param.label()); !unit.empty()) ports << " ;\n        units:unit " << unit;
        // Only stepped parameters get integer properties: a Switch is a toggle, any other is an
        // enumeration whose scale points take their positions 0, 1, 2 from displayTexts.
        if (param.stepCount() > 0) {
            const bool toggle = param.kind() == Parameter::Kind::Switch;
            ports << " ;\n        lv2:portProperty lv2:integer, " << (toggle ? "lv2:toggled" : "lv2:enumeration");
            if (!toggle)
                for (size_t k = 0; k < param.displayTexts().size(); ++k)
                    ports << " ;\n        lv2:scalePoint [ rdfs:label " << quoted(param.displayTexts()[k])
                          << " ; rdf:value " << k << " ]";
        }
        end();
    }
    // Defaults to 1, so a host that leaves the port alone has the plug-in enabled; the instance
    // bypasses below 0.5.
    port(layout.enabled(), "lv2:InputPort, lv2:ControlPort", "Enabled", "enabled");
    range(0, 1, 1);
    ports << " ;\n        lv2:designation lv2:enabled ;\n        lv2:portProperty lv2:integer, lv2:toggled";
    end();
    // Output ports carry a range but no default; the instance fills them after every block.
    for (size_t i = 0; i < info.outputs.size(); ++i) {
        const OutputPort& output = info.outputs[i];
        port(layout.output(i), "lv2:OutputPort, lv2:ControlPort", output.name, portSymbol(output.name));
        ports << " ;\n        lv2:minimum " << number(static_cast<double>(output.minimum)) << " ;\n        lv2:maximum "
              << number(static_cast<double>(output.maximum));
        if (const std::string unit = unitOf(output.unit); !unit.empty()) ports << " ;\n        units:unit " << unit;
        end();
    }
    // The settings exchange with the UI; hosts without a UI may leave both unconnected.
    const std::pair<uint32_t, const char*> atomPorts[] = {{layout.control(), "Control"}, {layout.notify(), "Notify"}};
    // The first entry is the input that carries the UI's settings, the second the output that
    // answers it.
    for (const auto& [index, name] : atomPorts) {
        port(index, index == layout.control() ? "atom:AtomPort, lv2:InputPort" : "atom:AtomPort, lv2:OutputPort", name,
             portSymbol(name));
        ports << " ;\n        atom:bufferType atom:Sequence ;\n        atom:supports atom:Chunk ;\n"
              << "        lv2:portProperty lv2:connectionOptional";
        end();
    }
    // The key input: optional, and grouped as one stereo sidechain beside the main input.
    if (layout.keyInput) {
        // Written last, after the parameters appended to the layout, as PortLayout places them.
        for (uint32_t c = 0; c < 2; ++c) {
            port(layout.keyIn() + c, "lv2:AudioPort, lv2:InputPort", std::string("Sidechain ") + sides[c],
                 std::string("sidechain_") + static_cast<char>(sides[c][0] | 0x20));
            ports << " ;\n        lv2:portProperty lv2:isSideChain, lv2:connectionOptional ;\n        pg:group <"
                  << info.keyGroupUri() << "> ;\n        lv2:designation pg:" << (c == 0 ? "left" : "right");
            end();
        }
    }
    // A symbol conflict found above yields no text, even though every port was written.
    if (!error.empty()) return {};

    std::ostringstream out;
    // Only the minor and patch fields of vendorVersion are written: 0x010203 gives minor version 2
    // and micro version 3.
    out << kPrefixes << "<" << info.uri << ">\n"
        << "    a lv2:Plugin, lv2:" << info.pluginClass << ", doap:Project ;\n"
        << "    doap:name " << quoted(info.name) << " ;\n"
        << "    doap:maintainer [ foaf:name " << quoted(info.maker) << " ] ;\n"
        << "    lv2:minorVersion " << ((info.vendorVersion >> 8) & 0xFF) << " ;\n"
        << "    lv2:microVersion " << (info.vendorVersion & 0xFF) << " ;\n"
        << "    lv2:optionalFeature lv2:hardRTCapable, urid:map, opts:options, bufsz:boundedBlockLength ;\n"
        << "    opts:supportedOption bufsz:maxBlockLength, bufsz:nominalBlockLength ;\n"
        << "    lv2:extensionData state:interface ;\n";
    // Links the plug-in to the UI subject written further down under the same URI.
    if (!info.uiBinary.empty()) out << "    ui:ui <" << info.uiUri() << "> ;\n";
    // The port text ends with a closing bracket, so " ." ends the plug-in subject.
    out << ports.str() << " .\n";
    // Describes the group that the two key ports name through pg:group.
    if (info.keyInput) {
        out << "\n<" << info.keyGroupUri() << ">\n"
            << "    a pg:StereoGroup, pg:InputGroup ;\n"
            << "    lv2:name \"Sidechain\" ;\n"
            << "    lv2:symbol \"sidechain\" .\n";
    }
    // The UI subject is written only when there is a UI binary, matching the ui:ui link above.
    if (!info.uiBinary.empty()) {
        out << "\n<" << info.uiUri() << ">\n"
            << "    a ui:X11UI ;\n"
            << "    lv2:requiredFeature ui:parent, ui:idleInterface ;\n"
            << "    lv2:optionalFeature ui:resize, ui:touch, ui:portMap, urid:map, opts:options ;\n"
            << "    lv2:extensionData ui:idleInterface, ui:resize ;\n"
            << "    opts:supportedOption ui:scaleFactor";
        // The meters: every output port, sent to the UI as it changes.
        for (const OutputPort& output : info.outputs)
            out << " ;\n    ui:portNotification [ ui:plugin <" << info.uri << "> ; lv2:symbol "
                << quoted(portSymbol(output.name)) << " ; ui:protocol ui:floatProtocol ]";
        // The notify port goes to the UI as atom events, which carry the state chunks it sends;
        // this entry ends the UI subject.
        out << " ;\n    ui:portNotification [ ui:plugin <" << info.uri << "> ; lv2:symbol "
            << quoted(portSymbol("Notify")) << " ; ui:protocol atom:eventTransfer ] .\n";
    }
    return out.str();
}

}  // namespace framework::lv2
