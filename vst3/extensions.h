#pragma once

// Host extensions: the VST3 channel context, PreSonus' gain-reduction report and REAPER's host API.

#include "vst3/messages.h"

namespace vst3 {

namespace ChannelContext {

class IInfoListener : public FUnknown {
public:
    virtual tresult setChannelContextInfos(IAttributeList* list) = 0;
    static constexpr Uid iid = Uid::fromWords(0x0F194781, 0x8D984ADA, 0xBBA0C1EF, 0xC011D8D0);

protected:
    ~IInfoListener() = default;
};

// Keys of the attribute list the host hands to setChannelContextInfos.
inline constexpr const char* kChannelUIDKey = "channel uid";
inline constexpr const char* kChannelUIDLengthKey = "channel uid length";
inline constexpr const char* kChannelNameKey = "channel name";
inline constexpr const char* kChannelNameLengthKey = "channel name length";
inline constexpr const char* kChannelColorKey = "channel color";
inline constexpr const char* kChannelIndexKey = "channel index";
inline constexpr const char* kChannelIndexNamespaceOrderKey = "channel index namespace order";
inline constexpr const char* kChannelIndexNamespaceKey = "channel index namespace";
inline constexpr const char* kChannelIndexNamespaceLengthKey = "channel index namespace length";
inline constexpr const char* kChannelPluginLocationKey = "channel plugin location";

}  // namespace ChannelContext

// PreSonus: lets the host read the plug-in's current gain reduction (negative dB).
class IGainReductionInfo : public FUnknown {
public:
    virtual double getGainReductionValueInDb() = 0;
    static constexpr Uid iid = Uid::fromWords(0x8E3C292C, 0x95924F9D, 0xB2590B1E, 0x100E4198);

protected:
    ~IGainReductionInfo() = default;
};

// REAPER's host application interface, offered by REAPER's host context.
class IReaperHostApplication : public FUnknown {
public:
    virtual void* getReaperApi(const char* functionName) = 0;
    // Called with 1: the MediaTrack* that holds the plug-in instance, or null.
    virtual void* getReaperParent(uint32 what) = 0;
    virtual void* reaperExtended(uint32 call, void* parm1, void* parm2, void* parm3) = 0;
    static constexpr Uid iid = Uid::fromWords(0x79655E36, 0x77EE4267, 0xA573FEF7, 0x4912C27C);

protected:
    ~IReaperHostApplication() = default;
};

}  // namespace vst3
