// The audio thread's promise, checked on the real module: while a host's
// process call runs, the plug-in neither takes nor returns heap memory nor
// waits on a mutex, whatever it is asked to do in that block. This program
// puts its own malloc family and pthread_mutex_lock in front of the C
// library's (the module, loaded later, binds to them like everything else)
// and counts the calls a thread makes while it is inside process.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "feature/byte_codec.h"
#include "features/match/match_curve_block.h"
#include "features/match/match_message.h"
#include "host/module_loader.h"
#include "host/plugin_instance.h"
#include "host/test_signal.h"
#include "params/param_ids.h"
#include "params/value_mapping.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "tests/support/module_instance.h"
#include "tests/support/recording_connection.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers bring their own allocator and locks; this check runs in
// the plain build.
#define CORVANE_COUNT_AUDIO_THREAD_CALLS 0
#else
// SetUp reads this too, so a sanitizer build reports the test as skipped instead of passing on
// counters that nothing raises.
#define CORVANE_COUNT_AUDIO_THREAD_CALLS 1
#endif

namespace {

// True while this thread is inside a counted process call. Being per thread, it keeps the module's
// builder threads out of the totals even when they allocate during a block. Its constant initial
// value means that reading it from within malloc runs no constructor.
thread_local bool tInProcess = false;
// Running totals that are never reset; users compare two readings. Relaxed increments are enough,
// because no other data is published through them.
std::atomic<long> gAllocations{0};
std::atomic<long> gFrees{0};
std::atomic<long> gLocks{0};

// Runs before the request is forwarded, so an allocation that fails is counted as well.
inline void noteAllocation() {
    if (tInProcess) gAllocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

#if CORVANE_COUNT_AUDIO_THREAD_CALLS
extern "C" {
// The C library's own entry points. Looking the real functions up with dlsym instead could
// allocate, and so call back into the malloc being set up.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

// The standard library's operator new gets its memory here, so new and the containers are counted
// without replacing that operator.
void* malloc(std::size_t size) {
    noteAllocation();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    noteAllocation();
    return __libc_calloc(count, size);
}
// Counts as one allocation whether the block grows, shrinks or moves; a block released on the way
// does not show up in gFrees.
void* realloc(void* p, std::size_t size) {
    noteAllocation();
    return __libc_realloc(p, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
    noteAllocation();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    noteAllocation();
    return __libc_memalign(alignment, size);
}
// Reports failure by its return value, as POSIX has it, and leaves *out untouched then.
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    noteAllocation();
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}
// A null pointer returns no memory, so freeing one is not counted.
void free(void* p) {
    if (p != nullptr && tInProcess) gFrees.fetch_add(1, std::memory_order_relaxed);
    __libc_free(p);
}

// Counts every call, contended or not: a lock that happened to be free in this run could still
// make the audio thread wait in another. Try-locks do not come through here and stay uncounted.
int pthread_mutex_lock(pthread_mutex_t* mutex) {
    using Lock = int (*)(pthread_mutex_t*);
    // RTLD_NEXT finds the definition after this program's own; a plain lookup would find this
    // function again and recurse without end. The lookup is done once, at the first lock.
    static const Lock real = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    if (tInProcess) gLocks.fetch_add(1, std::memory_order_relaxed);
    return real(mutex);
}
}
#endif

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ::host {
namespace {

constexpr double kRate = 48000.0;
// The module is set up for blocks up to this size, so no case may pass more to block().
constexpr int kMaxBlock = 1024;

// A snapshot of the three totals; a case is judged by the difference between two of them.
struct Counts {
    long allocations = 0, frees = 0, locks = 0;
};

class AudioThreadTest : public ::testing::Test {
public:
    void SetUp() override {
        if (!CORVANE_COUNT_AUDIO_THREAD_CALLS) GTEST_SKIP() << "counted in the build without sanitizers";
        // The counters must see this program's own calls, or they prove
        // nothing about the module's.
        tInProcess = true;
        const long before = gAllocations.load();
        // Object and elements are both heap memory, so the total must rise. The delete waits until
        // the flag is down and leaves gFrees alone.
        std::vector<int>* probe = new std::vector<int>(100);
        tInProcess = false;
        delete probe;
        ASSERT_GT(gAllocations.load(), before) << "allocations are not being counted";
    }

    // Loads a new module for each case and refills the signal, which also removes the NaN and
    // infinity that an earlier case may have written into it. A failed assertion only leaves this
    // function, so the caller has to check HasFatalFailure.
    void start(SpeakerArrangement layout = SpeakerArr::kStereo) {
        ASSERT_TRUE(test::startModuleInstance(module, instance, kRate, kMaxBlock, layout));
        const std::vector<float> noise = makeSignal(SignalKind::Noise, kRate, 1.0, 1).channels[0];
        signal = noise;
    }

    // One block of the test signal into every input channel of every bus
    // that has buffers; only the process call itself is counted.
    void block(int samples, ParameterChanges* changes = nullptr) {
        for (int32 bus = 0; bus < instance.inputBusCount(); ++bus)
            for (int32 c = 0; c < instance.inputChannels(bus); ++c)
                for (int n = 0; n < samples; ++n)
                    instance.input(bus, c)[n] = signal[(position + static_cast<std::size_t>(n)) % signal.size()];
        // Carries on where the last block stopped, so blocks of 512 and then 64 samples read 0 to
        // 511 and 512 to 575; the modulo above wraps at the end of the signal.
        position += static_cast<std::size_t>(samples);
        // The flag goes up after the inputs are filled and down right after the call, so the
        // harness's own heap use stays out of the result.
        tInProcess = true;
        instance.process(samples, changes);
        tInProcess = false;
    }

    static Counts counted() { return {gAllocations.load(), gFrees.load(), gLocks.load()}; }

    // The message is delivered between blocks with the flag down; what gets counted is the next
    // block's handling of it.
    void solo(int64 band) {
        FUnknownPtr<IConnectionPoint> connection(instance.component());
        ASSERT_EQ(connection->notify(test::makeSoloBandMessage(band)), kResultOk);
    }

    // New curves for curve match, as its controller sends them: a tilt
    // whose slope depends on k.
    void matchCurves(int k) {
        Match::MatchCurves curves;
        curves.hasRef = curves.hasCur = true;
        // With k = 2, grid point 10 gets 0.05 * 2 * 10 = 1.0. The other curve keeps its initial
        // values, though both are marked present.
        for (std::size_t j = 0; j < Match::kGridPoints; ++j) curves.ref[j] = static_cast<float>(0.05 * k * j);
        ByteWriter writer;
        Match::writeMatchCurveBlock(curves, writer);
        IPtr<IMessage> message = test::makeMessage(Match::kMatchCurvesMessage);
        message->getAttributes()->setBinary(Match::kMatchCurvesAttribute, writer.bytes().data(),
                                            static_cast<uint32>(writer.size()));
        FUnknownPtr<IConnectionPoint> connection(instance.component());
        ASSERT_EQ(connection->notify(message), kResultOk);
    }

    // Declared before the instance because members are destroyed in reverse order: on an early
    // return the instance goes while the module's code is still loaded.
    LoadedModule module;
    PluginInstance instance;
    std::vector<float> signal;
    std::size_t position = 0;
};

// Turns on every band with a spread of settings, as normalized values. Frequencies climb by a
// factor of 1.3, from 30 Hz at band 0 to 39 Hz at band 1 and about 12.5 kHz at band 23; gains
// alternate between -4 and +6, and the channel value steps through 0, 0.25, 0.5, 0.75 and 1.
void addBells(ParameterChanges& changes, bool dynamic, int32 offset = 0) {
    for (int b = 0; b < kParamBandCount; ++b) {
        changes.add(bandParamId(kBandBase, b, kBandEnabled), 1.0, offset);
        changes.add(bandParamId(kBandBase, b, kBandFreq), mapping::normFrequency(30.0 * std::pow(1.3, b)), offset);
        changes.add(bandParamId(kBandBase, b, kBandGain), mapping::normGain(b % 2 ? 6.0 : -4.0), offset);
        changes.add(bandParamId(kBandBase, b, kBandChannel), (b % 5) / 4.0, offset);
        changes.add(bandParamId(kBandBase, b, kBandDynamicsEnabled), dynamic ? 1.0 : 0.0, offset);
        changes.add(bandParamId(kBandBase, b, kBandThreshold), mapping::normThreshold(-40.0), offset);
        changes.add(bandParamId(kBandBase, b, kBandRange), mapping::normRange(12.0), offset);
    }
}

// What a session asks of the audio thread, block after block: each case
// sets the module up outside the counted calls, then runs its blocks.
TEST_F(AudioThreadTest, ProcessNeitherAllocatesNorFreesNorWaits) {
    struct Case {
        const char* name;
        SpeakerArrangement layout;
        std::function<void(AudioThreadTest&)> run;
    };
    const Case cases[] = {
        {"24 static bells, every channel mode", SpeakerArr::kStereo,
         [](AudioThreadTest& t) {
             // The queues are built while the flag is down, so their own allocations do not count
             // against the module.
             ParameterChanges changes;
             addBells(changes, false);
             t.block(512, &changes);
             for (int k = 0; k < 50; ++k) t.block(512);
         }},
        {"24 dynamic bells, some keyed from a sidechain", SpeakerArr::kStereo,
         [](AudioThreadTest& t) {
             ParameterChanges changes;
             addBells(changes, true);
             // Every third band, 0 to 21, gets a sidechain. Since b % 8 takes each value from 0 to
             // 7 once over these eight bands, the bus parameter covers its range in steps of 1/7.
             for (int b = 0; b < kParamBandCount; b += 3) {
                 changes.add(bandParamId(kBandBase, b, kBandSidechainSource), 1.0);
                 changes.add(bandParamId(kBandBase, b, kBandSidechainBus), (b % 8) / 7.0);
             }
             t.block(512, &changes);
             for (int k = 0; k < 50; ++k) t.block(k % 2 ? 512 : 64);
         }},
        {"linear phase at every length while bands move", SpeakerArr::kStereo,
         [](AudioThreadTest& t) {
             ParameterChanges changes;
             addBells(changes, false);
             changes.add(kPhaseModeId, 1.0);
             t.block(512, &changes);
             for (int k = 0; k < 400; ++k) {
                 ParameterChanges moves;
                 moves.add(bandParamId(kBandBase, k % kParamBandCount, kBandGain), (k % 7) / 7.0);
                 // Fires at k = 50, 150, 250 and 350, giving 0, 1/3, 2/3 and 1.
                 if (k % 100 == 50) moves.add(kLinearLatencyId, (k / 100) / 3.0);
                 t.block(512, &moves);
                 // Time for the builder to hand sets over.
                 if (k % 4 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
             }
         }},
        {"spectral dynamics and a soloed band", SpeakerArr::kStereo,
         [](AudioThreadTest& t) {
             ParameterChanges changes;
             addBells(changes, false);
             for (int b = 0; b < 6; ++b) {
                 changes.add(bandParamId(kSpectralBase, b, kSpectralEnabled), 1.0);
                 changes.add(bandParamId(kSpectralBase, b, kSpectralThreshold), 0.2);
             }
             t.block(512, &changes);
             for (int k = 0; k < 60; ++k) {
                 // Solo changes at 10 and 40 leave blocks before, during and after it.
                 if (k == 10) t.solo(4);
                 if (k == 40) t.solo(-1);
                 t.block(512);
             }
         }},
        {"resonance suppression with all 25 slots, then delta", SpeakerArr::kStereo,
         [](AudioThreadTest& t) {
             ParameterChanges changes;
             addBells(changes, false);
             changes.add(1100, 1.0);  // "Resonance Full Range"
             changes.add(1101, 1.0);
             // The toggles are 16 ids apart, so band 5 has 4080.
             for (int b = 0; b < kParamBandCount; ++b) changes.add(4000 + 16 * b, 1.0);  // each band's toggle
             t.block(512, &changes);
             for (int k = 0; k < 60; ++k) {
                 ParameterChanges moves;
                 if (k == 30) moves.add(1108, 1.0);  // "Resonance Delta"
                 moves.add(bandParamId(kBandBase, k % kParamBandCount, kBandFreq), (k % 9) / 9.0);
                 t.block(k % 3 ? 512 : 100, &moves);
             }
         }},
        {"HF accuracy toggled under dynamic bells", SpeakerArr::kStereo,
         [](AudioThreadTest& t) {
             ParameterChanges changes;
             addBells(changes, true);
             t.block(512, &changes);
             for (int k = 0; k < 40; ++k) {
                 ParameterChanges toggle;
                 toggle.add(1750, k % 2 ? 1.0 : 0.0);  // "HF Accuracy"
                 t.block(512, &toggle);
             }
         }},
        {"5.1 with 24 bands aimed at its speakers", SpeakerArr::k51,
         [](AudioThreadTest& t) {
             ParameterChanges changes;
             addBells(changes, true);
             t.block(512, &changes);
             for (int k = 0; k < 40; ++k) t.block(512);
         }},
        {"random automation, hostile samples and odd block sizes", SpeakerArr::kStereo,
         [](AudioThreadTest& t) {
             // A fixed seed, so a failure can be repeated.
             std::mt19937 rng(99);
             std::uniform_real_distribution<double> unit(0.0, 1.0);
             // Both ends of the range are included, hence the - 1.
             std::uniform_int_distribution<int> bandOf(0, kParamBandCount - 1), kOf(0, kBandParamCount - 1);
             // Zero samples is a legal call in which a host only delivers parameters; 1024 is the
             // full kMaxBlock.
             const int sizes[] = {0, 1, 7, 256, 333, 1024};
             for (int k = 0; k < 600; ++k) {
                 ParameterChanges changes;
                 // Offsets run from 0 to 7, so in blocks of 0, 1 and 7 samples some points lie
                 // past the last sample.
                 for (int i = 0; i < 8; ++i)
                     changes.add(bandParamId(kBandBase, bandOf(rng), kOf(rng)), unit(rng), static_cast<int32>(i));
                 changes.add(bandParamId(kSpectralBase, bandOf(rng), 0), unit(rng) > 0.8 ? 1.0 : 0.0);
                 if (k % 50 == 0) changes.add(kPhaseModeId, unit(rng));
                 if (k % 70 == 0) changes.add(kLinearLatencyId, unit(rng));
                 changes.add(kOutputGainId, unit(rng));
                 // The values stay in the signal and come round at each wrap. The first NaN is
                 // heard at k = 2, whose seven samples start at position 1.
                 if (k % 31 == 0) {
                     t.signal[5] = std::numeric_limits<float>::quiet_NaN();
                     t.signal[9] = std::numeric_limits<float>::infinity();
                     t.signal[11] = std::numeric_limits<float>::denorm_min();
                 }
                 t.block(sizes[static_cast<std::size_t>(k) % std::size(sizes)], &changes);
             }
         }},
        {"states loaded between blocks", SpeakerArr::kStereo,
         [](AudioThreadTest& t) {
             std::vector<std::uint8_t> flat, busy;
             ASSERT_TRUE(t.instance.getComponentState(flat));
             ParameterChanges changes;
             addBells(changes, true);
             changes.add(bandParamId(kSpectralBase, 2, kSpectralEnabled), 1.0);
             // The changes reach the module through process, so a block has to run before the
             // second state is taken.
             t.block(256, &changes);
             ASSERT_TRUE(t.instance.getComponentState(busy));
             for (int k = 0; k < 60; ++k) {
                 // The host's thread loads; the audio thread applies.
                 ASSERT_EQ(t.instance.setComponentState(k % 2 ? flat : busy), kResultOk);
                 t.block(256);
             }
         }},
        {"24 driven bands with type changes", SpeakerArr::kStereo,
         [](AudioThreadTest& t) {
             ParameterChanges changes;
             addBells(changes, false);
             for (int b = 0; b < kParamBandCount; ++b) {
                 changes.add(5000 + 16 * b, 1.0);           // Drive On
                 // Rises from 0 at band 0 to 1 at band 23.
                 changes.add(5000 + 16 * b + 2, b / 23.0);  // Drive
             }
             t.block(512, &changes);
             for (int k = 0; k < 80; ++k) {
                 ParameterChanges types;
                 types.add(5000 + 16 * (k % kParamBandCount) + 1, (k % 3) / 2.0);  // Drive Type
                 if (k == 60) types.add(5000 + 16 * 3, 0.0);
                 t.block(k % 3 ? 512 : 97, &types);
             }
         }},
        {"MIDI learn probes moving in the queues", SpeakerArr::kStereo,
         [](AudioThreadTest& t) {
             ParameterChanges changes;
             addBells(changes, false);
             t.block(512, &changes);
             for (int k = 0; k < 120; ++k) {
                 ParameterChanges probes;
                 // Six neighbouring ids out of 48, moved on by 7 each block: 1700 to 1705, then
                 // 1707 to 1712, and at k = 7 the modulo brings it back to 1701 to 1706.
                 for (int p = 0; p < 6; ++p) probes.add(1700 + (k * 7 + p) % 48, (p % 2) ? 0.25 : 0.75, p);
                 t.block(k % 3 ? 512 : 31, &probes);
             }
         }},
        {"curve match with new curves, kernel swaps and switching", SpeakerArr::kStereo,
         [](AudioThreadTest& t) {
             // Sent before the first block, so curves are there when matching is switched on.
             t.matchCurves(1);
             ParameterChanges changes;
             addBells(changes, false);
             changes.add(1150, 1.0);  // Match Curve
             t.block(512, &changes);
             for (int k = 0; k < 160; ++k) {
                 // Slopes 2 to 9, a new one at each send. The send at k = 100 falls in the same
                 // round that switches matching off.
                 if (k % 20 == 0) t.matchCurves(k / 20 + 2);
                 ParameterChanges moves;
                 if (k % 25 == 10) moves.add(1151, (k % 9) / 9.0);  // Match Amount
                 if (k % 40 == 15) moves.add(1152, (k % 6) / 5.0);  // Match Smoothing
                 if (k == 100) moves.add(1150, 0.0);
                 if (k == 110) moves.add(1150, 1.0);
                 t.block(k % 3 ? 512 : 128, &moves);
                 // Time for the builder to hand kernels over.
                 if (k % 2 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
             }
         }},
        {"gain match measuring while bypass toggles", SpeakerArr::kStereo,
         [](AudioThreadTest& t) {
             ParameterChanges changes;
             addBells(changes, false);
             changes.add(1501, 1.0);  // Gain Match
             t.block(512, &changes);
             for (int k = 0; k < 80; ++k) {
                 ParameterChanges bypass;
                 // On at k = 0, off at 7, on at 14 and so on, each time at sample 100, so the
                 // switch falls inside the block.
                 if (k % 7 == 0) bypass.add(1500, (k / 7) % 2 ? 0.0 : 1.0, 100);
                 t.block(512, &bypass);
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.layout);
        if (HasFatalFailure()) return;
        const Counts before = counted();
        c.run(*this);
        // An assertion inside a case's lambda only ends that lambda; without this check the loop
        // would go on with a half-run case.
        if (HasFatalFailure()) return;
        const Counts after = counted();
        // EXPECT rather than ASSERT, so one failing case does not hide the results of the others.
        EXPECT_EQ(after.allocations - before.allocations, 0) << "allocations inside process";
        EXPECT_EQ(after.frees - before.frees, 0) << "frees inside process";
        EXPECT_EQ(after.locks - before.locks, 0) << "mutex waits inside process";
        // The instance's code lives in the module, so it has to go before the module is unloaded.
        instance.destroy();
        module.unload();
        // Each case starts at the same sample, whatever ran before it.
        position = 0;
    }
}

}  // namespace
}  // namespace CorvaneEQ::host
