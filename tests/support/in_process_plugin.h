#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/plugin_instance.h"
#include "plugin/processor.h"

// The factory of the plug-in built into the test program.
extern "C" Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory();

namespace CorvaneEQ::test {

// The plug-in built into the test program, driven by the test host, with
// its processor at hand for looking inside.
struct InProcessPlugin {
    ::testing::AssertionResult create(bool connect = true) {
        std::string error;
        if (!instance.create(factory, &error, connect)) return ::testing::AssertionFailure() << error;
        processor = dynamic_cast<CorvaneEQProcessor*>(instance.component());
        if (processor == nullptr) return ::testing::AssertionFailure() << "not a CorvaneEQProcessor";
        return ::testing::AssertionSuccess();
    }

    Steinberg::IPtr<Steinberg::IPluginFactory> factory = Steinberg::owned(GetPluginFactory());
    host::PluginInstance instance;
    CorvaneEQProcessor* processor = nullptr;
};

}  // namespace CorvaneEQ::test
