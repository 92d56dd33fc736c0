// The module's plug-in factory and editor view, the same on every platform; the platform's own
// entry points are in LinuxEntry.cpp and WindowsEntry.cpp.
#include "core/Orvalline.h"
#include "framework/vst3/Vst3Effect.h"
#include "framework/vst3/Vst3Factory.h"
#include "framework/vst3/Vst3PlugView.h"
#include "product/Identity.h"

#include <mutex>
#include <new>

namespace {

// The class ID: 0xF2AEE70D, 0x00DE4F4E, then the maker and plug-in codes.
constexpr vst3::Uid kClassId = vst3::Uid::fromWords(0xF2AEE70D, 0x00DE4F4E, product::kMakerCode, product::kPluginCode);

// [UI thread] The editor view; while it is open it drives the 20 ms idle tick from the platform's
// loop.
vst3::IPlugView* createEditorView(framework::PluginBase& plugin) {
    return new framework::Vst3PlugView(plugin, [&plugin] { plugin.RunIdleTick(); });
}

// [any thread] One instance at a time: hosts may create instances from several threads.
vst3::FUnknown* createInstance(vst3::FUnknown* factoryContext) {
    static std::mutex instanceLock;
    std::lock_guard lock(instanceLock);
    try {
        auto* effect = new framework::Vst3Effect(std::make_unique<core::Orvalline>(), createEditorView, factoryContext);
        return static_cast<vst3::IComponent*>(effect);
    } catch (...) {
        return nullptr;  // allocation failed: the host sees the create call fail
    }
}

framework::Vst3Factory& factory() {
    static framework::Vst3Factory instance(
        framework::FactoryRecord{product::kMakerName, product::kMakerUrl, "", vst3::PFactoryInfo::kUnicode},
        framework::ClassRecord{kClassId, vst3::PClassInfo::kManyInstances, "Audio Module Class", product::kName,
                               2 /* simple mode supported */, "Fx|Dynamics", "", product::kVersionText, "VST 3.8.1",
                               createInstance});
    return instance;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) vst3::IPluginFactory* GetPluginFactory() {
    static bool handedOut = false;
    static std::mutex lock;
    std::lock_guard guard(lock);
    try {
        // The first caller receives the factory's own first reference; later callers get one more.
        if (handedOut) factory().addRef();
        handedOut = true;
        return &factory();
    } catch (...) {
        return nullptr;  // the factory's records could not be made: no factory
    }
}

}  // extern "C"
