#pragma once

#include "vst3/base.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

namespace framework {

// The one class a module announces, and how to make an instance of it.
struct ClassRecord {
    vst3::Uid cid{};
    vst3::int32 cardinality = vst3::PClassInfo::kManyInstances;
    std::string category;
    std::string name;
    vst3::uint32 classFlags = 0;
    std::string subCategories;
    std::string vendor;
    std::string version;
    std::string sdkVersion;
    // Returns a new object with one reference, or nullptr when it cannot be made. It gets the
    // host context that the host gave the factory, or nullptr.
    std::function<vst3::FUnknown*(vst3::FUnknown* factoryContext)> create;
};

struct FactoryRecord {
    std::string vendor;
    std::string url;
    std::string email;
    vst3::int32 flags = vst3::PFactoryInfo::kUnicode;
};

// The module's plug-in factory. It lives as long as the module: references are counted for the
// host's sake, but the object is never deleted. It keeps the host context it is given (hosts
// offer their run loop there) until the host gives another or lets go of the factory.
// [any thread]
class Vst3Factory final : public vst3::IPluginFactory3 {
public:
    Vst3Factory(FactoryRecord factory, ClassRecord record);
    Vst3Factory(const Vst3Factory&) = delete;
    Vst3Factory& operator=(const Vst3Factory&) = delete;

    vst3::tresult queryInterface(const vst3::TUID iid, void** object) override;
    vst3::uint32 addRef() override;
    vst3::uint32 release() override;

    vst3::tresult getFactoryInfo(vst3::PFactoryInfo* info) override;
    vst3::int32 countClasses() override;
    vst3::tresult getClassInfo(vst3::int32 index, vst3::PClassInfo* info) override;
    vst3::tresult createInstance(vst3::FIDString cid, vst3::FIDString iid, void** object) override;
    vst3::tresult getClassInfo2(vst3::int32 index, vst3::PClassInfo2* info) override;
    vst3::tresult getClassInfoUnicode(vst3::int32 index, vst3::PClassInfoW* info) override;
    vst3::tresult setHostContext(vst3::FUnknown* context) override;

private:
    void fillClassInfoUnicode(vst3::PClassInfoW& info) const;
    // Swaps the kept host context; the caller releases what comes back.
    vst3::FUnknown* exchangeHostContext(vst3::FUnknown* context);

    FactoryRecord factory_;
    ClassRecord record_;
    std::atomic<vst3::uint32> references_{1};
    std::mutex hostContextLock_;
    vst3::FUnknown* hostContext_ = nullptr;
};

}  // namespace framework
