// The real module, loaded the way a Linux VST3 host loads it.
#include <dlfcn.h>

#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "host/module_loader.h"
#include "host/plugin_instance.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "tests/support/test_paths.h"
#include "vst3/string_convert.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ::host {
namespace {

// Loads the built bundle afresh for each test and checks what a host sees through its exported C
// functions: the factory, its class infos, the objects it creates and the load counter. Tests
// reach the factory through the loader, which keeps its own reference, or through getFactory,
// which hands the caller one to release. Whatever a test takes or counts down must be balanced
// before the loader lets go of the module.
class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // A fatal failure in SetUp makes gtest skip the test body, so the tests use the module
        // without checking it again.
        ASSERT_TRUE(module.load(test::bundleDir(), &error)) << error;
    }

    // Looks the export up by name and calls it on each use, so the caller gets a reference of its
    // own and must release it. Gives null when the symbol is missing.
    IPluginFactory* getFactory() {
        auto fn = reinterpret_cast<IPluginFactory* (*)()>(module.symbol("GetPluginFactory"));
        return fn != nullptr ? fn() : nullptr;
    }

    LoadedModule module;
};

TEST_F(ModuleTest, SecondFactoryCallReturnsTheSameObjectWithOneMoreReference) {
    IPluginFactory* first = module.factory();  // the loader holds one reference
    IPluginFactory* second = getFactory();
    ASSERT_EQ(first, second);
    // Held by the loader and by this test: the next addRef makes three.
    EXPECT_EQ(second->addRef(), 3u);
    // One release for the addRef above, one for getFactory: the count goes from 3 back to the
    // loader's 1.
    second->release();
    second->release();
}

TEST_F(ModuleTest, FactoryAndClassInfosAreExact) {
    IPluginFactory* factory = module.factory();
    PFactoryInfo info;
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "CorvaneDSP");
    EXPECT_EQ(info.flags, 16);
    // Compares just the seven characters of the prefix, so the address itself may change.
    EXPECT_EQ(std::strncmp(info.email, "mailto:", 7), 0);
    EXPECT_NE(std::string(info.url).find("://"), std::string::npos);

    ASSERT_EQ(factory->countClasses(), 2);
    // Queries the factory for the newer interface and holds a reference until the test ends; it is
    // null if the interface is refused.
    FUnknownPtr<IPluginFactory3> factory3(factory);
    ASSERT_TRUE(factory3);

    struct Expected {
        const char* category;
        const char* name;
        uint32 flags;
        const char* subCategories;
    };
    // In class index order: the processor is 0 and the controller 1, which other tests here rely
    // on too.
    const Expected expected[] = {
        {"Audio Module Class", "CorvaneEQ", 1, "Fx|EQ"},
        {"Component Controller Class", "CorvaneEQController", 0, ""},
    };
    for (int32 i = 0; i < 2; ++i) {
        PClassInfo2 c2;
        ASSERT_EQ(factory3->getClassInfo2(i, &c2), kResultOk);
        EXPECT_EQ(c2.cardinality, PClassInfo::kManyInstances);
        // Pins the number as well as the constant, since hosts compare the binary value.
        EXPECT_EQ(c2.cardinality, 0x7FFFFFFF);
        EXPECT_STREQ(c2.category, expected[i].category);
        EXPECT_STREQ(c2.name, expected[i].name);
        EXPECT_EQ(c2.classFlags, expected[i].flags);
        EXPECT_STREQ(c2.subCategories, expected[i].subCategories);
        // Empty at class level; the vendor is given by the factory info checked above.
        EXPECT_STREQ(c2.vendor, "");
        EXPECT_STREQ(c2.version, "1.4.0.0");
        EXPECT_STREQ(c2.sdkVersion, "VST 3.8.0");

        PClassInfoW w;
        ASSERT_EQ(factory3->getClassInfoUnicode(i, &w), kResultOk);
        // A class id is 16 raw bytes that may include zeros, so it is compared by size and not as
        // a string.
        EXPECT_EQ(std::memcmp(w.cid, c2.cid, sizeof(TUID)), 0);
        EXPECT_EQ(vst3::utf16BufferToUtf8(w.name, PClassInfo::kNameSize), expected[i].name);
        EXPECT_EQ(vst3::utf16BufferToUtf8(w.version, PClassInfoW::kVersionSize), "1.4.0.0");
        EXPECT_EQ(vst3::utf16BufferToUtf8(w.sdkVersion, PClassInfoW::kVersionSize), "VST 3.8.0");
        EXPECT_STREQ(w.category, expected[i].category);
        EXPECT_STREQ(w.subCategories, expected[i].subCategories);

        PClassInfo c1;
        ASSERT_EQ(factory->getClassInfo(i, &c1), kResultOk);
        EXPECT_EQ(std::memcmp(c1.cid, c2.cid, sizeof(TUID)), 0);
        EXPECT_STREQ(c1.name, expected[i].name);
    }
    // The valid indices are 0 and 1: 2 is the first past the end, and -1 fails a check that tests
    // the upper bound alone.
    PClassInfo outOfRange;
    EXPECT_NE(factory->getClassInfo(2, &outOfRange), kResultOk);
    EXPECT_NE(factory->getClassInfo(-1, &outOfRange), kResultOk);
}

TEST_F(ModuleTest, ProcessorNamesTheControllerClass) {
    IPluginFactory* factory = module.factory();
    PClassInfo processorInfo, controllerInfo;
    ASSERT_EQ(factory->getClassInfo(0, &processorInfo), kResultOk);
    ASSERT_EQ(factory->getClassInfo(1, &controllerInfo), kResultOk);

    void* obj = nullptr;
    ASSERT_EQ(factory->createInstance(processorInfo.cid, IComponent::iid, &obj), kResultOk);
    auto* component = static_cast<IComponent*>(obj);
    TUID named{};
    ASSERT_EQ(component->getControllerClassId(named), kResultOk);
    EXPECT_EQ(std::memcmp(named, controllerInfo.cid, sizeof(TUID)), 0);
    // Released before obj is reused below, or the pointer would be lost. It was never initialized,
    // so there is no terminate to call.
    component->release();

    ASSERT_EQ(factory->createInstance(controllerInfo.cid, IEditController::iid, &obj), kResultOk);
    static_cast<IEditController*>(obj)->release();
}

TEST_F(ModuleTest, CreateInstanceRefusesUnknownClassesAndInterfaces) {
    IPluginFactory* factory = module.factory();
    PClassInfo processorInfo;
    ASSERT_EQ(factory->getClassInfo(0, &processorInfo), kResultOk);
    // A non-null marker: the null check after the call then proves that createInstance cleared the
    // pointer itself.
    void* obj = reinterpret_cast<void*>(1);
    const TUID unknown = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_NE(factory->createInstance(unknown, IComponent::iid, &obj), kResultOk);
    EXPECT_EQ(obj, nullptr);
    obj = reinterpret_cast<void*>(1);
    // A known class asked for an interface it lacks: the processor does not double as the edit
    // controller.
    EXPECT_NE(factory->createInstance(processorInfo.cid, IEditController::iid, &obj), kResultOk);
    EXPECT_EQ(obj, nullptr);
    EXPECT_NE(factory->createInstance(nullptr, IComponent::iid, &obj), kResultOk);
}

TEST_F(ModuleTest, TenProcessorsAreIndependent) {
    IPluginFactory* factory = module.factory();
    PClassInfo processorInfo;
    ASSERT_EQ(factory->getClassInfo(0, &processorInfo), kResultOk);
    // Declared ahead of the components and alive until the test returns, so it outlasts their
    // terminate calls.
    HostContext context;
    // Equal pointers collapse into one entry. All ten objects stay alive while they are collected,
    // so an address cannot come back through reuse.
    std::set<void*> seen;
    IComponent* components[10] = {};
    for (auto& component : components) {
        void* obj = nullptr;
        ASSERT_EQ(factory->createInstance(processorInfo.cid, IComponent::iid, &obj), kResultOk);
        component = static_cast<IComponent*>(obj);
        EXPECT_EQ(component->initialize(&context), kResultOk);
        seen.insert(obj);
    }
    EXPECT_EQ(seen.size(), 10u);
    for (auto* component : components) {
        // Read once all ten are initialized: if they added their buses to one shared list, the
        // count would be 90 and not 9.
        EXPECT_EQ(component->getBusCount(kAudio, kInput), 9);
        component->terminate();
        component->release();
    }
}

TEST_F(ModuleTest, FactoryReleasedToZeroIsMadeAgain) {
    // Drops the loader's hold first; with its reference still counted, the release below could not
    // reach zero.
    module.unload();
    void* handle = dlopen(test::modulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr);
    auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(handle, "ModuleEntry"));
    auto exitFn = reinterpret_cast<bool (*)()>(dlsym(handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<IPluginFactory* (*)()>(dlsym(handle, "GetPluginFactory"));
    ASSERT_TRUE(entry && exitFn && getFactory);
    ASSERT_TRUE(entry(handle));

    IPluginFactory* first = getFactory();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->release(), 0u);  // gone

    IPluginFactory* again = getFactory();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->countClasses(), 2);
    EXPECT_EQ(again->addRef(), 2u);  // a fresh factory: one reference so far
    again->release();
    // The addRef made 2 and the release before this one left 1, so this drops the last reference.
    EXPECT_EQ(again->release(), 0u);

    // The exit function lives in the module, so it has to run before dlclose; after that, none of
    // the pointers looked up above may be called.
    EXPECT_TRUE(exitFn());
    dlclose(handle);
}

// InitDll/ExitDll and ModuleEntry/ModuleExit count on one shared counter:
// an exit without a matching entry of either pair is refused.
TEST_F(ModuleTest, EntryPointPairsShareOneLoadCounter) {
    auto initDll = reinterpret_cast<bool (*)()>(module.symbol("InitDll"));
    auto exitDll = reinterpret_cast<bool (*)()>(module.symbol("ExitDll"));
    auto moduleExit = reinterpret_cast<bool (*)()>(module.symbol("ModuleExit"));
    auto moduleEntry = reinterpret_cast<bool (*)(void*)>(module.symbol("ModuleEntry"));
    ASSERT_TRUE(initDll && exitDll && moduleExit && moduleEntry);

    EXPECT_TRUE(initDll());     // 2 (the loader entered once)
    EXPECT_TRUE(moduleExit());  // 1
    EXPECT_TRUE(exitDll());     // 0
    // At zero both exits must refuse and leave the counter alone. Had they taken it below zero,
    // the entry that follows would not bring it back to 1.
    EXPECT_FALSE(exitDll());
    EXPECT_FALSE(moduleExit());
    EXPECT_TRUE(moduleEntry(nullptr));  // balance the loader's own exit
}

}  // namespace
}  // namespace CorvaneEQ::host
