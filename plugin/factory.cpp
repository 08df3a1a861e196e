// The module's factory: two classes, the processor and its controller.
#include <mutex>
#include <new>

#include "plugin/controller.h"
#include "plugin/plugin_ids.h"
#include "plugin/processor.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "vst3/plugin_factory.h"

using namespace Steinberg;

namespace CorvaneEQ {

namespace {

// Creation functions hand the host a reference or null; nothing may escape
// into the host as an exception.
FUnknown* createProcessor(void*) {
    try {
        // The class reaches FUnknown through more than one base, so the cast names the interface
        // whose FUnknown the host gets.
        return static_cast<Vst::IAudioProcessor*>(new CorvaneEQProcessor());
    } catch (...) {
        return nullptr;
    }
}

FUnknown* createController(void*) {
    try {
        // As for the processor, the cast settles which FUnknown base is returned.
        return static_cast<Vst::IEditController*>(new CorvaneEQController());
    } catch (...) {
        return nullptr;
    }
}

// Concurrent first calls must still make only one factory.
std::mutex gFactoryMutex;

// Builds a factory with both classes registered, or returns null. The caller must hold
// gFactoryMutex.
vst3::PluginFactory* makeFactory() {
    const PFactoryInfo info(kVendorName, kVendorUrl, kVendorEmail, PFactoryInfo::kUnicode);
    auto* factory = new (std::nothrow) vst3::PluginFactory(info);
    if (factory == nullptr) return nullptr;

    // The class infos take ids as raw 16-byte arrays, so both FUIDs are copied out first.
    TUID processorCid;
    TUID controllerCid;
    kProcessorClassId.toTUID(processorCid);
    kControllerClassId.toTUID(controllerCid);
    // kDistributable tells the host that processor and controller may run apart, so they must
    // share data through messages and state, not through direct pointers.
    const PClassInfo2 processorClass(processorCid, PClassInfo::kManyInstances, kVstAudioEffectClass,
                                     kProcessorClassName, Vst::kDistributable, kProcessorSubCategories, "",
                                     kPluginVersion, kSdkVersionString);
    const PClassInfo2 controllerClass(controllerCid, PClassInfo::kManyInstances, kVstComponentControllerClass,
                                      kControllerClassName, 0, "", "", kPluginVersion, kSdkVersionString);
    // If either registration fails the factory is released, so the host does not get one that
    // lacks a class.
    if (!factory->registerClass(processorClass, createProcessor) ||
        !factory->registerClass(controllerClass, createController)) {
        factory->release();
        return nullptr;
    }
    return factory;
}

}  // namespace

}  // namespace CorvaneEQ

// Hosts look this symbol up by its plain name, hence the C linkage.
extern "C" SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory() {
    try {
        // Held across both lookup and creation, so a second caller finds the first one's factory.
        // Locking can throw, so it sits inside the try.
        std::lock_guard<std::mutex> lock(CorvaneEQ::gFactoryMutex);
        if (auto* existing = CorvaneEQ::vst3::PluginFactory::acquireCurrent()) return existing;
        return CorvaneEQ::makeFactory();
    } catch (...) {
        return nullptr;
    }
}
