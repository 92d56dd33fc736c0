#pragma once

// What a format wrapper hands the plug-in about its host, in plain terms: where the editor's
// edits go, the track the instance sits on, and a host's own way to read that track.

#include <cstdint>
#include <optional>
#include <string>

namespace framework {

// The host's side of the editor's edits: one user gesture on a parameter is begin, any number of
// values (plain units, already constrained), then end. [UI thread]
class HostEdits {
public:
    virtual void beginEdit(int index) = 0;
    virtual void performEdit(int index, double value) = 0;
    virtual void endEdit(int index) = 0;
    // Every value changed at once without an edit (a factory program the host chose): the host
    // reads them all again.
    virtual void valuesReloaded() {}

protected:
    ~HostEdits() = default;
};

// What the host told the instance about the channel (track) it sits on.
struct ChannelContextInfo {
    std::string name;
    std::string uid;
    int64_t index = 0;
    uint32_t colour = 0;  // alpha in bits 24-31, then red, green, blue
    int64_t indexNamespaceOrder = 0;
    std::string indexNamespace;
    int64_t pluginLocation = 0;
};

// A host's own account of the track the instance sits on (REAPER's API), asked before the
// channel context. [UI thread]
class HostTrack {
public:
    struct Name {
        int number = 0;
        std::string name;  // may be empty
    };

    virtual ~HostTrack() = default;
    // The track's number and name, when the host can tell them.
    virtual std::optional<Name> name() const = 0;
    // The track's own colour as 0xRRGGBB, when it has one.
    virtual std::optional<uint32_t> colour() const = 0;
};

}  // namespace framework
