/*
 * Answers the host's plug-in factory calls for a module that announces exactly one class. It
 * copies the stored FactoryRecord and ClassRecord into the fixed-size info structs of each
 * interface version, and builds instances through the record's create function. References are
 * counted, but the count never drops below one, so the object is never deleted; reaching that
 * floor releases the kept host context. The host context is read and swapped under a mutex,
 * because setHostContext, createInstance and release may arrive on any thread.
 */
#include "framework/vst3/Vst3Factory.h"

#include "framework/Text.h"
#include "framework/vst3/Guarded.h"

#include <utility>

namespace framework {

namespace {

// The fields that the three class-record versions share.
template <class Info>
void fillClassBasics(const ClassRecord& record, Info& info) {
    // Zeroing first leaves the unused tail of every fixed-size field zero, so the struct holds no
    // leftover bytes around the copied text.
    info = {};
    record.cid.copyTo(info.cid);
    info.cardinality = record.cardinality;
    copyToField(record.category, info.category, sizeof info.category);
}

}  // namespace

Vst3Factory::Vst3Factory(FactoryRecord factory, ClassRecord record)
    : factory_(std::move(factory)), record_(std::move(record)) {}

vst3::tresult Vst3Factory::queryInterface(const vst3::TUID interfaceId, void** object) {
    if (!object) return vst3::kInvalidArgument;
    // One object answers for all four interface versions, since IPluginFactory3 extends the
    // earlier ones and is the class's only base, so the same pointer serves each.
    if (vst3::FUnknown::iid.matches(interfaceId) || vst3::IPluginFactory::iid.matches(interfaceId) ||
        vst3::IPluginFactory2::iid.matches(interfaceId) || vst3::IPluginFactory3::iid.matches(interfaceId)) {
        *object = this;
        addRef();
        return vst3::kResultOk;
    }
    *object = nullptr;
    return vst3::kNoInterface;
}

vst3::uint32 Vst3Factory::addRef() { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }

vst3::uint32 Vst3Factory::release() {
    // Example: with a count of 3, a host release returns 2; at 1, nothing is subtracted, and the
    // kept host context is taken out and released instead.
    const vst3::uint32 current = references_.load(std::memory_order_relaxed);
    // Never below one: the module keeps its own reference until it is unloaded. The host has let
    // go of the factory then, so its context goes too.
    if (current <= 1) {
        if (vst3::FUnknown* context = exchangeHostContext(nullptr)) context->release();
        return 1;
    }
    return references_.fetch_sub(1, std::memory_order_relaxed) - 1;
}

vst3::tresult Vst3Factory::getFactoryInfo(vst3::PFactoryInfo* info) {
    if (!info) return vst3::kInvalidArgument;
    *info = {};
    copyToField(factory_.vendor, info->vendor, sizeof info->vendor);
    copyToField(factory_.url, info->url, sizeof info->url);
    copyToField(factory_.email, info->email, sizeof info->email);
    info->flags = factory_.flags;
    return vst3::kResultOk;
}

// Index 0 is the only index every getClassInfo variant accepts.
vst3::int32 Vst3Factory::countClasses() { return 1; }

vst3::tresult Vst3Factory::getClassInfo(vst3::int32 index, vst3::PClassInfo* info) {
    if (index != 0 || !info) return vst3::kInvalidArgument;
    fillClassBasics(record_, *info);
    copyToField(record_.name, info->name, sizeof info->name);
    return vst3::kResultOk;
}

vst3::tresult Vst3Factory::getClassInfo2(vst3::int32 index, vst3::PClassInfo2* info) {
    if (index != 0 || !info) return vst3::kInvalidArgument;
    fillClassBasics(record_, *info);
    copyToField(record_.name, info->name, sizeof info->name);
    info->classFlags = record_.classFlags;
    copyToField(record_.subCategories, info->subCategories, sizeof info->subCategories);
    copyToField(record_.vendor, info->vendor, sizeof info->vendor);
    copyToField(record_.version, info->version, sizeof info->version);
    copyToField(record_.sdkVersion, info->sdkVersion, sizeof info->sdkVersion);
    return vst3::kResultOk;
}

vst3::tresult Vst3Factory::getClassInfoUnicode(vst3::int32 index, vst3::PClassInfoW* info) {
    if (index != 0 || !info) return vst3::kInvalidArgument;
    // The UTF-16 conversion allocates.
    return guarded([&] {
        fillClassInfoUnicode(*info);
        return vst3::kResultOk;
    });
}

void Vst3Factory::fillClassInfoUnicode(vst3::PClassInfoW& info) const {
    fillClassBasics(record_, info);
    copyToUtf16Field(record_.name, info.name, 64);
    info.classFlags = record_.classFlags;
    // subCategories stays an 8-bit field even in the Unicode record, hence the narrow copy among
    // the UTF-16 ones.
    copyToField(record_.subCategories, info.subCategories, sizeof info.subCategories);
    copyToUtf16Field(record_.vendor, info.vendor, 64);
    copyToUtf16Field(record_.version, info.version, 64);
    copyToUtf16Field(record_.sdkVersion, info.sdkVersion, 64);
}

vst3::tresult Vst3Factory::createInstance(vst3::FIDString cid, vst3::FIDString interfaceId, void** object) {
    if (!object || !interfaceId) return vst3::kInvalidArgument;
    *object = nullptr;
    // A class ID other than this module's one class is answered with no interface, and *object has
    // already been cleared.
    if (!record_.cid.matches(cid)) return vst3::kNoInterface;
    vst3::FUnknown* context = nullptr;
    {
        // The context is referenced under the lock, so a concurrent setHostContext or final
        // release cannot free it while create runs; the lock itself is not held across create.
        std::lock_guard lock(hostContextLock_);
        if ((context = hostContext_)) context->addRef();
    }
    vst3::FUnknown* instance =
        guarded([&]() -> vst3::FUnknown* { return record_.create ? record_.create(context) : nullptr; }, nullptr);
    if (context) context->release();
    if (!instance) return vst3::kOutOfMemory;
    // create hands over one reference and queryInterface adds the caller's; releasing ours then
    // leaves the object with the caller alone, or destroys it if the interface was refused.
    const vst3::tresult result = instance->queryInterface(interfaceId, object);
    instance->release();
    return result;
}

vst3::tresult Vst3Factory::setHostContext(vst3::FUnknown* context) {
    // The new reference is added before the old one is released, so passing the same context again
    // keeps it alive.
    if (context) context->addRef();
    if (vst3::FUnknown* previous = exchangeHostContext(context)) previous->release();
    return vst3::kResultOk;
}

vst3::FUnknown* Vst3Factory::exchangeHostContext(vst3::FUnknown* context) {
    std::lock_guard lock(hostContextLock_);
    return std::exchange(hostContext_, context);
}

}  // namespace framework
