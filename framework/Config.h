#pragma once

#include <cstdint>
#include <string>

namespace framework {

// What a plug-in tells the framework about itself when it is constructed.
struct Config {
    int paramCount = 0;
    // The fewest values a state of an earlier version holds: the parameters after them were added
    // since, and such a state leaves them at their defaults. 0: as many as paramCount.
    int earliestParamCount = 0;
    std::string channelIO;  // accepted input-output channel pairs, e.g. "1-1 2-2"
    std::string makerName;
    int vendorVersion = 0;  // major in bits 16-31, minor in 8-15, patch in 0-7
    int latency = 0;
    bool keyInput = false;  // a key (sidechain) input of one or two channels beside the main input
    int editorWidth = 0;    // the window size before any restore, in physical pixels
    int editorHeight = 0;
};

// One accepted channel configuration, parsed from Config::channelIO.
struct ChannelIO {
    int inputs = 0;
    int outputs = 0;
};

}  // namespace framework
