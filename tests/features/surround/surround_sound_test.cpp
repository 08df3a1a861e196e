// Speaker targets by sound: noise, different in every channel, through the
// real module with one +12 dB bell, and which channels it changes; the
// same against what "surroundGetLayout" offers for every layout; targets
// moved while running and carried by a saved state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/limits.h"
#include "engine/speakers.h"
#include "features/surround/layout_name_table.h"
#include "features/surround/speaker_targets.h"
#include "features/surround/surround_bindings.h"
#include "host/module_loader.h"
#include "host/parameter_changes.h"
#include "host/plugin_instance.h"
#include "params/param_ids.h"
#include "params/value_mapping.h"
#include "plugin/controller.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "tests/support/in_process_plugin.h"
#include "tests/support/module_instance.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ {
namespace {

// Plays noise through the running plug-in and compares output with input to learn which channels
// band 0 changes under each speaker target. The tests set the bell and the target as normalised
// parameter changes, NoiseDriver renders the blocks and gives one flag per channel, and
// channelNames turns the flags into speaker names where a test states them. Changes travel with
// the first block or with a block of zero samples ahead of it, and only the last block is
// measured. Each new driver starts from the same seed, so two drivers run over the same blocks and
// channels feed identical noise.
constexpr double kRate = 48000.0;
constexpr int kBlock = 1024;

// Targets are numbered 0 to 23 and spread evenly over the normalised range, so the divisor is the
// last index, not the count: target 23 gives 1.0.
double targetValue(int target) { return target / 23.0; }
// Steps of a quarter: mode 2 gives 0.5 and mode 4 gives 1.0.
double modeValue(int mode) { return mode / 4.0; }

// Sets up band 0 only and leaves its speaker target alone. The caller adds that itself, as a
// parameter based on kSpeakerTargetBase rather than kBandBase.
void addBell(host::ParameterChanges& changes, int mode) {
    changes.add(bandParamId(kBandBase, 0, kBandEnabled), 1.0);
    changes.add(bandParamId(kBandBase, 0, kBandShape), 0.0);  // Bell
    changes.add(bandParamId(kBandBase, 0, kBandFreq), mapping::normFrequency(1000.0));
    changes.add(bandParamId(kBandBase, 0, kBandGain), mapping::normGain(12.0));
    changes.add(bandParamId(kBandBase, 0, kBandQ), mapping::normQ(1.0));
    changes.add(bandParamId(kBandBase, 0, kBandChannel), modeValue(mode));
}

// Feeds independent noise to every channel and answers, per channel, the
// output of the last of `blocks` blocks minus its input.
class NoiseDriver {
public:
    // The fixed seed is what lets two instances be compared sample by sample. The instance is held
    // by reference and must outlive the driver.
    explicit NoiseDriver(host::PluginInstance& instance) : instance_(instance), random_(7) {}

    // Per channel, whether the last block differs from its input.
    std::vector<bool> changed(int blocks, host::ParameterChanges* first = nullptr) {
        // Input is written to as many channels as the output has, so the instance needs the same
        // layout on both sides.
        const int channels = instance_.outputChannels(0);
        std::vector<bool> out(static_cast<std::size_t>(channels));
        for (int b = 0; b < blocks; ++b) {
            // The noise is kept here as well as copied to the instance, so the comparison does not
            // depend on what the input buffer holds after processing.
            std::vector<std::vector<float>> in(static_cast<std::size_t>(channels), std::vector<float>(kBlock));
            for (int c = 0; c < channels; ++c) {
                for (float& x : in[static_cast<std::size_t>(c)]) x = static_cast<float>(noise_(random_));
                std::copy(in[static_cast<std::size_t>(c)].begin(), in[static_cast<std::size_t>(c)].end(),
                          instance_.input(0, c));
            }
            EXPECT_EQ(instance_.process(kBlock, b == 0 ? first : nullptr), kResultOk);
            // Blocks before the last only let the filter settle after a change: with 4 blocks,
            // three are rendered unmeasured and the fourth is compared.
            if (b + 1 < blocks) continue;
            for (int c = 0; c < channels; ++c) {
                // Energies summed over the block. Judging diff relative to level frees the limits
                // from the loudness of the noise: with a deviation of 0.1, level is about 1024 *
                // 0.01 = 10, so an untouched channel stays below about 1e-7 and a changed one lies
                // above about 0.1.
                double diff = 0.0, level = 0.0;
                for (int n = 0; n < kBlock; ++n) {
                    const double x = in[static_cast<std::size_t>(c)][static_cast<std::size_t>(n)];
                    diff += (instance_.output(0, c)[n] - x) * (instance_.output(0, c)[n] - x);
                    level += x * x;
                }
                // A +12 dB bell over noise changes far more than this; a
                // channel it does not reach passes all but exactly.
                EXPECT_TRUE(diff < 1e-8 * level || diff > 1e-2 * level) << "channel " << c << ": " << diff / level;
                out[static_cast<std::size_t>(c)] = diff > 1e-2 * level;
            }
        }
        return out;
    }
    // Copies what the output buffer holds now, so call it before the instance renders another
    // block.
    std::vector<float> lastOutput(int channel) const {
        return {instance_.output(0, channel), instance_.output(0, channel) + kBlock};
    }
    void reseed(unsigned seed) { random_.seed(seed); }

private:
    host::PluginInstance& instance_;
    std::mt19937 random_;
    std::normal_distribution<double> noise_{0.0, 0.1};
};

// Channels are taken to lie in the order of the layout's speaker bits, lowest first, and the names
// come out in that order. The flags must cover every set bit, and findSpeaker must know each
// speaker that is flagged.
std::vector<std::string> channelNames(SpeakerArrangement layout, const std::vector<bool>& changed) {
    std::vector<std::string> names;
    int c = 0;
    // Each turn clears the lowest set bit while c counts the channel. For 5.1, 0x3F, the fourth
    // turn has rest = 0x38 and c = 3; rest & (~rest + 1) isolates 0x08, the LFE.
    for (SpeakerArrangement rest = layout; rest != 0; rest &= rest - 1, ++c)
        if (changed[static_cast<std::size_t>(c)]) names.emplace_back(findSpeaker(rest & (~rest + 1))->name);
    return names;
}

// The text must match an entry exactly; otherwise the answer is the list's size, one past the last
// valid target.
int targetIndex(const std::string& text) {
    const auto& list = speakerTargetList();
    return static_cast<int>(std::find(list.begin(), list.end(), text) - list.begin());
}

TEST(SurroundSoundTest, TargetsReachTheirChannels) {
    using Names = std::vector<std::string>;
    // The names in `changed` must follow the order of the speaker bits, because the vectors are
    // compared element by element. An empty list means that a target the layout has no speaker for
    // leaves the band silent instead of falling back to all channels.
    struct Case {
        SpeakerArrangement layout;
        const char* target;
        int mode;
        Names changed;
    } const cases[] = {
        {SpeakerArr::k51, "All", kChannelStereo, {"L", "R", "C", "Ls", "Rs"}},
        {SpeakerArr::k51, "L/R", kChannelStereo, {"L", "R"}},
        {SpeakerArr::k51, "Surrounds", kChannelStereo, {"Ls", "Rs"}},
        {SpeakerArr::k51, "C", kChannelStereo, {"C"}},
        {SpeakerArr::k51, "LFE", kChannelStereo, {"LFE"}},
        {SpeakerArr::k51, "L", kChannelStereo, {"L"}},
        {SpeakerArr::k51, "Rs", kChannelStereo, {"Rs"}},
        {SpeakerArr::k51, "Heights", kChannelStereo, {}},
        {SpeakerArr::k51, "Sl", kChannelStereo, {}},
        {SpeakerArr::k51, "Tfl", kChannelStereo, {}},
        {SpeakerArr::k51, "Lw", kChannelStereo, {}},
        {SpeakerArr::k71_4, "Surrounds", kChannelStereo, {"Ls", "Rs", "Sl", "Sr"}},
        {SpeakerArr::k71_4, "Heights", kChannelStereo, {"Tfl", "Tfr", "Trl", "Trr"}},
        {SpeakerArr::k71_4, "Tfr", kChannelStereo, {"Tfr"}},
        // The target's mode replaces the band's.
        {SpeakerArr::k71_4, "Sl", kChannelRight, {"Sl"}},
        {SpeakerArr::k71_4, "C", kChannelSide, {"C"}},
    };
    // One instance serves all cases of a layout, so each case after the first also moves the
    // target away from the previous one.
    for (SpeakerArrangement layout : {SpeakerArr::k51, SpeakerArr::k71_4}) {
        host::LoadedModule module;
        host::PluginInstance instance;
        ASSERT_TRUE(test::startModuleInstance(module, instance, kRate, kBlock, layout));
        NoiseDriver driver(instance);
        for (const Case& c : cases) {
            if (c.layout != layout) continue;
            SCOPED_TRACE(std::string(LayoutNameTable::nameOf(layout)) + " " + c.target);
            host::ParameterChanges changes;
            addBell(changes, c.mode);
            changes.add(bandParamId(kSpeakerTargetBase, 0, 0), targetValue(targetIndex(c.target)));
            // The change arrives in the first of four blocks, which leaves two more for the
            // previous case's filter to ring out before the measured one.
            EXPECT_EQ(channelNames(layout, driver.changed(4, &changes)), c.changed);
        }
    }
}

TEST(SurroundSoundTest, EveryTargetAndItsOwnChannelInEveryLayoutOfThreeOrMore) {
    // Moved in steps through one instance per layout: a target moved while
    // processing takes effect at once, within the block it arrives in.
    for (const LayoutName& row : LayoutNameTable::rows()) {
        // Mono and stereo layouts are passed over.
        if (row.speakers < 3) continue;
        SCOPED_TRACE(::testing::Message() << row.name << " 0x" << std::hex << row.arrangement);
        test::InProcessPlugin plugin;
        ASSERT_TRUE(plugin.create());
        host::PluginInstance& instance = plugin.instance;
        ASSERT_EQ(instance.setBusArrangements({row.arrangement}, row.arrangement), kResultOk);
        ASSERT_EQ(instance.setupProcessing(kRate, kBlock), kResultOk);
        ASSERT_TRUE(instance.start());
        // The bindings are reached through the controller's own class, not through a VST
        // interface, hence the cast. They must be made before editorBindings can list them.
        auto* controller = dynamic_cast<CorvaneEQController*>(instance.controller());
        ASSERT_NE(controller, nullptr);
        ASSERT_TRUE(controller->makeEditorBindings());
        SurroundBindings* surround = nullptr;
        for (webhost::Bindings* b : controller->editorBindings())
            if (auto* found = dynamic_cast<SurroundBindings*>(b)) surround = found;
        ASSERT_NE(surround, nullptr);
        // Called directly, without a page or a bridge; the empty array stands for a call without
        // arguments.
        const nlohmann::json answer = surround->surroundGetLayout(nlohmann::json::array());
        ASSERT_EQ(answer["channels"], row.speakers);
        NoiseDriver driver(instance);
        // Covers the whole target list, so targetValue runs from 0.0 to 1.0. The entries of
        // "available" are indexed by the same target numbers.
        for (int t = 0; t < 24; ++t) {
            host::ParameterChanges changes;
            addBell(changes, kChannelStereo);
            changes.add(bandParamId(kSpeakerTargetBase, 0, 0), targetValue(t));
            // The block that carries the change, then one where the old
            // target's ring has died down.
            const std::vector<bool> changed = driver.changed(2, &changes);
            // Only whether some channel reacts is compared here, not which one: the layout answer
            // has to offer exactly the targets that have an audible effect.
            const bool any = std::find(changed.begin(), changed.end(), true) != changed.end();
            EXPECT_EQ(any, answer["available"][static_cast<std::size_t>(t)].get<bool>()) << speakerTargetList()[t];
        }
    }
}

TEST(SurroundSoundTest, SavedTargetsRenderAlikeInAFreshInstance) {
    std::vector<std::uint8_t> state;
    // Both the state and the rendered blocks outlive the inner scope, in which the first instance
    // and its module are gone before the second is loaded.
    std::vector<std::vector<float>> first;
    {
        host::LoadedModule module;
        host::PluginInstance instance;
        ASSERT_TRUE(test::startModuleInstance(module, instance, kRate, kBlock, SpeakerArr::k51));
        host::ParameterChanges changes;
        addBell(changes, kChannelStereo);
        changes.add(bandParamId(kSpeakerTargetBase, 0, 0), targetValue(targetIndex("Surrounds")));
        // A block of zero samples hands over the parameters without rendering sound, so the state
        // can be saved before any noise has run.
        instance.process(0, &changes);
        ASSERT_TRUE(instance.getComponentState(state));
        // Restarting here gives this render the same starting point as the second instance, which
        // is also stopped and started before it plays.
        instance.stop();
        instance.start();
        NoiseDriver driver(instance);
        EXPECT_EQ(channelNames(SpeakerArr::k51, driver.changed(3)), (std::vector<std::string>{"Ls", "Rs"}));
        for (int c = 0; c < 6; ++c) first.push_back(driver.lastOutput(c));
    }
    host::LoadedModule module;
    host::PluginInstance instance;
    ASSERT_TRUE(test::startModuleInstance(module, instance, kRate, kBlock, SpeakerArr::k51));
    instance.stop();
    ASSERT_EQ(instance.setComponentState(state), kResultOk);
    instance.start();
    NoiseDriver driver(instance);
    // The flags are not needed, but the call is: three blocks from a new driver repeat the noise
    // the first instance got, so the third block can be compared with the one stored.
    driver.changed(3);
    // Compared for exact equality, with no tolerance, over the six channels of 5.1.
    for (int c = 0; c < 6; ++c) EXPECT_EQ(driver.lastOutput(c), first[static_cast<std::size_t>(c)]) << c;
}

// The chunk id renamed to one no feature knows: the state then carries no
// "SURR", as one saved before the feature existed.
bool renameSurroundChunk(std::vector<std::uint8_t>& bytes) {
    // Overwrites the id in place with four bytes, so the state keeps its length and all other data
    // its position.
    int found = 0;
    // The id is looked for in both byte orders, so the search does not depend on how the state
    // writes it.
    for (const char* id : {"SURR", "RRUS"}) {
        for (std::size_t i = 0; i + 4 <= bytes.size(); ++i)
            if (std::equal(id, id + 4, bytes.begin() + static_cast<long>(i))) {
                std::fill_n(bytes.begin() + static_cast<long>(i), 4, static_cast<std::uint8_t>('Z'));
                ++found;
            }
    }
    // None found means there was nothing to rename, and more than one means that other data may
    // have been overwritten; both fail the caller's assertion.
    return found == 1;
}

TEST(SurroundSoundTest, AStateWithoutTheChunkLoadsEveryTargetAsAll) {
    host::LoadedModule module;
    host::PluginInstance instance;
    ASSERT_TRUE(test::startModuleInstance(module, instance, kRate, kBlock, SpeakerArr::k51));
    host::ParameterChanges changes;
    addBell(changes, kChannelStereo);
    // Every band gets a target other than "All", though only band 0 is enabled and heard.
    for (int b = 0; b < 24; ++b)
        changes.add(bandParamId(kSpeakerTargetBase, b, 0), targetValue(targetIndex("Surrounds")));
    instance.process(0, &changes);
    std::vector<std::uint8_t> state;
    ASSERT_TRUE(instance.getComponentState(state));
    ASSERT_TRUE(renameSurroundChunk(state));
    NoiseDriver driver(instance);
    // Proves that the target was in force before the load. The same instance then takes the state,
    // so a load that merely left the targets alone would still give Ls and Rs below.
    EXPECT_EQ(channelNames(SpeakerArr::k51, driver.changed(3)), (std::vector<std::string>{"Ls", "Rs"}));
    instance.stop();
    ASSERT_EQ(instance.setComponentState(state), kResultOk);
    instance.start();
    // "All" leaves out the LFE, as in the first test.
    EXPECT_EQ(channelNames(SpeakerArr::k51, driver.changed(3)), (std::vector<std::string>{"L", "R", "C", "Ls", "Rs"}));
}

}  // namespace
}  // namespace CorvaneEQ
