// The probe mailbox between an audio thread and the UI thread's timer, and
// its registry.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "features/midilearn/midi_learn_processor_part.h"
#include "features/midilearn/probe_mailbox.h"
#include "tests/features/midilearn/midi_learn_session.h"
#include "tests/support/fake_path_services.h"

namespace CorvaneEQ::test {
namespace {

using midilearn::ProbeMailbox;
using midilearn::ProbeMailboxRegistry;

TEST(ProbeMailboxRegistryTest, OneMailboxPerLiveInstanceId) {
    auto& registry = ProbeMailboxRegistry::instance();
    auto a = registry.getOrCreate(1u << 30);
    EXPECT_EQ(registry.getOrCreate(1u << 30), a);
    EXPECT_NE(registry.getOrCreate((1u << 30) + 1), a);
    const ProbeMailbox* old = a.get();
    a->post(3);
    a.reset();
    auto b = registry.getOrCreate(1u << 30);
    EXPECT_EQ(b->sequence.load(), 0) << (b.get() == old ? "the same address, but fresh" : "");
    EXPECT_EQ(b->lastProbeIndex.load(), -1);
}

// A processor initialised again keeps its parts but registers under a new
// instance id; its part follows the id at the next prepare.
TEST(ProbeMailboxRegistryTest, TheProcessorPartFollowsItsInstanceIdAtPrepare) {
    FakePathServices services;
    services.id = (1u << 29) + 1;
    midilearn::MidiLearnProcessorPart part(services);
    const auto first = ProbeMailboxRegistry::instance().getOrCreate(services.id);
    EXPECT_EQ(part.mailbox(), first);
    part.parameterChanged(1747, 0.0f);
    part.parameterChanged(1748, 0.0f);  // no probe
    part.parameterChanged(1699, 0.0f);
    EXPECT_EQ(first->sequence.load(), 1);
    EXPECT_EQ(first->lastProbeIndex.load(), 47);
    services.id += 1;
    part.prepare(48000.0, 64);
    const auto second = ProbeMailboxRegistry::instance().getOrCreate(services.id);
    EXPECT_EQ(part.mailbox(), second);
    part.parameterChanged(1700, 0.0f);
    EXPECT_EQ(second->lastProbeIndex.load(), 0);
    EXPECT_EQ(first->sequence.load(), 1);
}

// An audio thread posts base hits of index 0 .. 44 in turn while the UI
// thread ticks: every sequence the reader sees comes with an index at least
// as new as the one posted before it, never the initial -1.
TEST(ProbeMailboxConcurrencyTest, ASeenSequenceNeverPairsWithAStaleIndex) {
    ProbeMailbox mailbox;
    constexpr int kPosts = 200000;
    std::atomic<bool> done{false};
    std::thread audio([&] {
        for (int k = 0; k < kPosts; ++k) mailbox.post(k % 45);
        done.store(true, std::memory_order_release);
    });
    std::int32_t lastSeen = 0;
    long stale = 0;
    long handled = 0;
    while (!done.load(std::memory_order_acquire) || lastSeen != kPosts) {
        const std::int32_t sequence = mailbox.sequence.load(std::memory_order_acquire);
        if (sequence == lastSeen) continue;
        lastSeen = sequence;
        const std::int32_t index = mailbox.lastProbeIndex.load(std::memory_order_relaxed);
        // Post n (1-based) stored index (n - 1) % 45; the index read is that
        // one or a later one, so it is never negative.
        if (index < 0 || index > 44) ++stale;
        ++handled;
    }
    audio.join();
    EXPECT_EQ(stale, 0);
    EXPECT_GT(handled, 0);
    EXPECT_EQ(mailbox.lastProbeIndex.load(), (kPosts - 1) % 45);
}

// The same through the real processor and controller: processor-road hits
// arrive from another thread while the timer ticks, and a learn completes
// with the controller the knob moved.
TEST(ProbeMailboxConcurrencyTest, ProcessorHitsFromAnAudioThreadWhileTheTimerTicks) {
    MidiLearnSession s;
    ASSERT_TRUE(s.start());
    const auto mailbox = midilearn::ProbeMailboxRegistry::instance().getOrCreate(s.controller->instanceId());
    for (int round = 0; round < 20; ++round) {
        const int c = (round * 37) % 130;
        ASSERT_TRUE(s.part->startLearning(2002));
        // The knob moves on and on; the host feeds the base probe and the
        // offset probe of knob c by turns, as it would across the two
        // phases, without looking at the controller's state.
        std::atomic<bool> stop{false};
        std::thread audio([&] {
            for (int k = 0; !stop.load(std::memory_order_acquire); ++k) {
                host::ParameterChanges changes;
                changes.add(k % 2 ? 1745 + c / 45 : 1700 + c % 45, 0.5);
                s.plugin.instance.process(32, &changes);
            }
        });
        // Ends once a tick has seen a base hit and a later tick an offset hit.
        while (s.part->learning()) s.timers->fire();
        stop.store(true, std::memory_order_release);
        audio.join();
        ASSERT_FALSE(s.part->learning());
        EXPECT_EQ(s.part->lastCompletedController(), c);
        EXPECT_EQ(s.assigned(0, 0, c), 2002);
    }
    EXPECT_GT(mailbox->sequence.load(), 0);
}

}  // namespace
}  // namespace CorvaneEQ::test
