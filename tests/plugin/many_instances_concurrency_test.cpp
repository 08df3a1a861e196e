// Instances of one process playing at once on audio threads of their own,
// made one after another on one thread as a host makes them, with every
// part that works per block busy: nothing one instance's audio thread
// writes is written by another's without ordering (TSan).
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "editor/eq_bindings.h"
#include "features/drive/drive_processor_part.h"
#include "features/gainmatch/gain_match_processor_part.h"
#include "features/resonance/reso_params.h"
#include "host/parameter_changes.h"
#include "params/param_ids.h"
#include "params/value_mapping.h"
#include "plugin/controller.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "tests/support/in_process_plugin.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ {
namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr int kBlocks = 24;

// Bells on every band, a dynamic band, spectral dynamics, drive, resonance
// and gain match, each block with a band gain moved as automation does.
void busyChanges(host::ParameterChanges& changes, int block) {
    for (int b = 0; b < kBandCount; ++b) {
        changes.add(bandParamId(kBandBase, b, kBandEnabled), 1.0);
        changes.add(bandParamId(kBandBase, b, kBandFreq), mapping::normFrequency(40.0 * std::pow(2.0, b * 0.37)));
        changes.add(bandParamId(kBandBase, b, kBandGain), mapping::normGain(b % 2 == 0 ? 4.0 : -4.0));
    }
    changes.add(bandParamId(kBandBase, 3, kBandDynamicsEnabled), 1.0);
    changes.add(bandParamId(kBandBase, 3, kBandThreshold), mapping::normThreshold(-40.0));
    changes.add(bandParamId(kSpectralBase, 5, kSpectralEnabled), 1.0);
    changes.add(driveParamId(0, kDriveOn), 1.0);
    changes.add(Reso::kFullRangeId, 1.0);
    changes.add(kGainMatchId, 1.0);
    changes.add(bandParamId(kBandBase, 7, kBandGain), mapping::normGain(block % 2 == 0 ? 6.0 : -6.0));
}

struct BusyInstance {
    ::testing::AssertionResult create(SpeakerArrangement layout) {
        if (auto made = plugin.create(); !made) return made;
        if (plugin.instance.setBusArrangements({layout}, layout) != kResultOk)
            return ::testing::AssertionFailure() << "the layout was refused";
        if (plugin.instance.setupProcessing(kRate, kBlock) != kResultOk)
            return ::testing::AssertionFailure() << "setupProcessing";
        if (!plugin.instance.start()) return ::testing::AssertionFailure() << "start";
        channels = SpeakerArr::getChannelCount(layout);
        return ::testing::AssertionSuccess();
    }
    // The audio thread: noise of its own seed on every channel.
    void play() {
        unsigned seed = 12345u * static_cast<unsigned>(channels + 1);
        for (int block = 0; block < kBlocks; ++block) {
            for (int c = 0; c < channels; ++c)
                for (int n = 0; n < kBlock; ++n) {
                    seed = seed * 1664525u + 1013904223u;
                    plugin.instance.input(0, c)[n] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
                }
            host::ParameterChanges changes;
            busyChanges(changes, block);
            plugin.instance.process(kBlock, &changes);
            for (int c = 0; c < channels; ++c)
                for (int n = 0; n < kBlock; ++n)
                    if (!std::isfinite(plugin.instance.output(0, c)[n])) finite = false;
        }
    }
    EqBindings& eq() {
        auto& controller = *dynamic_cast<CorvaneEQController*>(plugin.instance.controller());
        controller.makeEditorBindings();
        for (webhost::Bindings* b : controller.editorBindings())
            if (auto* found = dynamic_cast<EqBindings*>(b)) return *found;
        throw std::runtime_error("no EqBindings");
    }

    test::InProcessPlugin plugin;
    int channels = 2;
    bool finite = true;
};

TEST(ManyInstancesConcurrencyTest, InstancesWithEveryPartBusyPlayOnTheirOwnThreads) {
    // Stereo ones and a surround one, whose lanes run parts of their own.
    const SpeakerArrangement layouts[] = {SpeakerArr::kStereo, SpeakerArr::kStereo, SpeakerArr::k51,
                                          SpeakerArr::kStereo};
    std::vector<BusyInstance> instances(std::size(layouts));
    for (std::size_t i = 0; i < instances.size(); ++i) ASSERT_TRUE(instances[i].create(layouts[i]));
    std::vector<EqBindings*> editors;
    for (BusyInstance& p : instances) editors.push_back(&p.eq());

    std::vector<std::thread> audio;
    for (BusyInstance& p : instances) audio.emplace_back([&p] { p.play(); });
    for (int reads = 0; reads < 8; ++reads)
        for (EqBindings* eq : editors) {
            eq->getEqLevels(webhost::Json::array());
            eq->getEqGainReduction(webhost::Json::array());
        }
    for (std::thread& t : audio) t.join();
    for (const BusyInstance& p : instances) EXPECT_TRUE(p.finite);
}

}  // namespace
}  // namespace CorvaneEQ
