#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/module_loader.h"
#include "host/plugin_instance.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "tests/support/test_paths.h"

namespace CorvaneEQ::test {

// The built module loaded, and one instance of it created, given the
// layout on its main busses, set up and started, as a host starts a
// plug-in before its first block.
inline ::testing::AssertionResult startModuleInstance(
    host::LoadedModule& module, host::PluginInstance& instance, double sampleRate, int maxBlock,
    Steinberg::Vst::SpeakerArrangement layout = Steinberg::Vst::SpeakerArr::kStereo,
    host::PluginInstance::Connection connection = host::PluginInstance::Connection::Proxy) {
    std::string error;
    if (!module.load(bundleDir(), &error)) return ::testing::AssertionFailure() << "load: " << error;
    if (!instance.create(module.factory(), connection, &error))
        return ::testing::AssertionFailure() << "create: " << error;
    if (instance.setBusArrangements({layout}, layout) != Steinberg::kResultOk)
        return ::testing::AssertionFailure() << "the layout was refused";
    if (instance.setupProcessing(sampleRate, maxBlock) != Steinberg::kResultOk)
        return ::testing::AssertionFailure() << "the setup was refused";
    if (!instance.start()) return ::testing::AssertionFailure() << "processing did not start";
    return ::testing::AssertionSuccess();
}

}  // namespace CorvaneEQ::test
