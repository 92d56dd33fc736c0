#pragma once

#include <cstdint>
#include <string>

namespace framework {

// What a plug-in tells the framework about itself when it is constructed.
struct Config {
    int paramCount = 0;
    int programCount = 1;
    std::string channelIO;  // accepted input-output channel pairs, e.g. "1-1 2-2"
    std::string pluginName;
    std::string productName;
    std::string makerName;
    int vendorVersion = 0;  // major in bits 16-31, minor in 8-15, patch in 0-7
    uint32_t uniqueId = 0;
    uint32_t makerId = 0;
    int latency = 0;
    bool midiIn = false;
    bool midiOut = false;
    bool mpe = false;
    bool stateChunks = true;
    bool isEffect = true;
    bool hasEditor = true;
    int editorWidth = 0;
    int editorHeight = 0;
    int minEditorWidth = 0;
    int minEditorHeight = 0;
    int maxEditorWidth = 0;
    int maxEditorHeight = 0;
    bool hostResize = true;
    std::string bundleId;
    std::string appGroupId;
};

// One accepted channel configuration, parsed from Config::channelIO.
struct ChannelIO {
    int inputs = 0;
    int outputs = 0;
};

} // namespace framework
