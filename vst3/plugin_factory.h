#pragma once

#include <atomic>
#include <vector>

#include "pluginterfaces/base/ipluginbase.h"

// The plug-in factory a VST3 module hands to its host: describes the
// registered classes (plain, version 2 and Unicode class infos) and creates
// their instances.
namespace CorvaneEQ::vst3 {

// Makes one new object with one reference, or null. Must not throw.
using CreateInstanceFunction = Steinberg::FUnknown* (*)(void* context);

class PluginFactory final : public Steinberg::IPluginFactory3 {
public:
    explicit PluginFactory(const Steinberg::PFactoryInfo& info);
    ~PluginFactory();
    PluginFactory(const PluginFactory&) = delete;
    PluginFactory& operator=(const PluginFactory&) = delete;

    // Adds a class; classes are reported in registration order.
    bool registerClass(const Steinberg::PClassInfo2& info, CreateInstanceFunction create, void* context = nullptr);

    // The factory that is alive in this module with one more reference, or
    // null: none was made, or the host has released the last reference of
    // the one there was (it is being destroyed), so the module's entry point
    // makes a new one.
    static PluginFactory* acquireCurrent();

    // --- IPluginFactory ---
    Steinberg::tresult PLUGIN_API getFactoryInfo(Steinberg::PFactoryInfo* info) SMTG_OVERRIDE;
    Steinberg::int32 PLUGIN_API countClasses() SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API getClassInfo(Steinberg::int32 index, Steinberg::PClassInfo* info) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API createInstance(Steinberg::FIDString cid, Steinberg::FIDString iid,
                                                 void** obj) SMTG_OVERRIDE;
    // --- IPluginFactory2 ---
    Steinberg::tresult PLUGIN_API getClassInfo2(Steinberg::int32 index, Steinberg::PClassInfo2* info) SMTG_OVERRIDE;
    // --- IPluginFactory3 ---
    Steinberg::tresult PLUGIN_API getClassInfoUnicode(Steinberg::int32 index,
                                                      Steinberg::PClassInfoW* info) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API setHostContext(Steinberg::FUnknown* context) SMTG_OVERRIDE;

    // --- FUnknown ---
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) SMTG_OVERRIDE;
    Steinberg::uint32 PLUGIN_API addRef() SMTG_OVERRIDE;
    Steinberg::uint32 PLUGIN_API release() SMTG_OVERRIDE;

private:
    struct RegisteredClass {
        Steinberg::PClassInfo2 info;
        CreateInstanceFunction create;
        void* context;
    };
    const RegisteredClass* classAt(Steinberg::int32 index) const;
    bool addRefIfAlive();

    Steinberg::PFactoryInfo factoryInfo_;
    std::vector<RegisteredClass> classes_;
    std::atomic<Steinberg::uint32> refCount_{1};
};

}  // namespace CorvaneEQ::vst3
