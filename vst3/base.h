#pragma once

// The VST3 binary interface as seen on Linux and Windows x86_64: basic types, result codes,
// interface IDs, FUnknown, IPluginBase, the plug-in factory and the byte stream. Declared from the
// published interface facts; the layouts and the order of the virtual functions are the ABI. On
// Windows the interface is COM's: its result codes are HRESULTs and its IDs are GUIDs in memory.

#include <cstdint>
#include <cstring>

namespace vst3 {

using int8 = char;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using char8 = char;
using char16 = char16_t;
using TChar = char16;
using String128 = TChar[128];
using TBool = uint8;
using tresult = int32;
using FIDString = const char8*;
using TUID = int8[16];

#ifdef _WIN32
// Result codes: COM's HRESULTs.
enum : tresult {
    kNoInterface = static_cast<tresult>(0x80004002u),      // E_NOINTERFACE
    kResultOk = 0,                                         // S_OK
    kResultTrue = kResultOk,                               //
    kResultFalse = 1,                                      // S_FALSE
    kInvalidArgument = static_cast<tresult>(0x80070057u),  // E_INVALIDARG
    kNotImplemented = static_cast<tresult>(0x80004001u),   // E_NOTIMPL
    kInternalError = static_cast<tresult>(0x80004005u),    // E_FAIL
    kNotInitialized = static_cast<tresult>(0x8000FFFFu),   // E_UNEXPECTED
    kOutOfMemory = static_cast<tresult>(0x8007000Eu),      // E_OUTOFMEMORY
};
#else
// Result codes of the non-COM platforms.
enum : tresult {
    kNoInterface = -1,
    kResultOk = 0,
    kResultTrue = kResultOk,
    kResultFalse = 1,
    kInvalidArgument = 2,
    kNotImplemented = 3,
    kInternalError = 4,
    kNotInitialized = 5,
    kOutOfMemory = 6,
};
#endif

// An interface or class ID, written as four 32-bit words. On Linux each word is stored
// big-endian, so the bytes read in order are the 32 hex digits of the four words. On Windows the
// ID is a GUID in memory: the first word, then the two halves of the second, little-endian; the
// last two words big-endian.
struct Uid {
    int8 bytes[16];

    static constexpr Uid fromWords(uint32 a, uint32 b, uint32 c, uint32 d) {
        Uid uid{};
        const uint32 words[4] = {a, b, c, d};
        for (int w = 0; w < 4; ++w)
            for (int i = 0; i < 4; ++i)
                uid.bytes[w * 4 + i] = static_cast<int8>((words[w] >> (24 - 8 * i)) & 0xFF);
        return swappedOnWindows(uid);
    }

    // An ID as the platform stores it, turned into its four words' big-endian digits (the text of
    // a class ID): the inverse of fromWords.
    static constexpr Uid wordDigitsOf(const int8* stored) {
        Uid uid{};
        for (int i = 0; i < 16; ++i)
            uid.bytes[i] = stored[i];
        return swappedOnWindows(uid);
    }

    bool matches(const int8* other) const { return other && std::memcmp(bytes, other, 16) == 0; }
    void copyTo(int8* destination) const { std::memcpy(destination, bytes, 16); }

private:
    // Between the words' big-endian digits and the stored order; its own inverse.
    static constexpr Uid swappedOnWindows(Uid uid) {
#ifdef _WIN32
        constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
        Uid swapped{};
        for (int i = 0; i < 16; ++i)
            swapped.bytes[i] = uid.bytes[kOrder[i]];
        return swapped;
#else
        return uid;
#endif
    }
};

// No virtual destructor: FUnknown's vtable has exactly these three slots.
class FUnknown {
public:
    virtual tresult queryInterface(const TUID iid, void** object) = 0;
    virtual uint32 addRef() = 0;
    virtual uint32 release() = 0;
    static constexpr Uid iid = Uid::fromWords(0x00000000, 0x00000000, 0xC0000000, 0x00000046);

protected:
    ~FUnknown() = default;
};

class IPluginBase : public FUnknown {
public:
    virtual tresult initialize(FUnknown* context) = 0;
    virtual tresult terminate() = 0;
    static constexpr Uid iid = Uid::fromWords(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);

protected:
    ~IPluginBase() = default;
};

enum SeekMode : int32 { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };

class IBStream : public FUnknown {
public:
    virtual tresult read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
    virtual tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
    virtual tresult seek(int64 position, int32 mode, int64* result) = 0;
    virtual tresult tell(int64* position) = 0;
    static constexpr Uid iid = Uid::fromWords(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);

protected:
    ~IBStream() = default;
};

// ---- Plug-in factory

struct PFactoryInfo {
    enum : int32 {
        kNoFlags = 0,
        kClassesDiscardable = 1 << 0,
        kLicenseCheck = 1 << 1,
        kComponentNonDiscardable = 1 << 3,
        kUnicode = 1 << 4
    };
    char8 vendor[64];
    char8 url[256];
    char8 email[128];
    int32 flags;
};

struct PClassInfo {
    enum : int32 { kManyInstances = 0x7FFFFFFF };
    TUID cid;
    int32 cardinality;
    char8 category[32];
    char8 name[64];
};

struct PClassInfo2 {
    TUID cid;
    int32 cardinality;
    char8 category[32];
    char8 name[64];
    uint32 classFlags;
    char8 subCategories[128];
    char8 vendor[64];
    char8 version[64];
    char8 sdkVersion[64];
};

struct PClassInfoW {
    TUID cid;
    int32 cardinality;
    char8 category[32];
    char16 name[64];
    uint32 classFlags;
    char8 subCategories[128];
    char16 vendor[64];
    char16 version[64];
    char16 sdkVersion[64];
};

class IPluginFactory : public FUnknown {
public:
    virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32 countClasses() = 0;
    virtual tresult getClassInfo(int32 index, PClassInfo* info) = 0;
    virtual tresult createInstance(FIDString cid, FIDString iid, void** object) = 0;
    static constexpr Uid iid = Uid::fromWords(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);

protected:
    ~IPluginFactory() = default;
};

class IPluginFactory2 : public IPluginFactory {
public:
    virtual tresult getClassInfo2(int32 index, PClassInfo2* info) = 0;
    static constexpr Uid iid = Uid::fromWords(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);

protected:
    ~IPluginFactory2() = default;
};

class IPluginFactory3 : public IPluginFactory2 {
public:
    virtual tresult getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
    virtual tresult setHostContext(FUnknown* context) = 0;
    static constexpr Uid iid = Uid::fromWords(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);

protected:
    ~IPluginFactory3() = default;
};

}  // namespace vst3
