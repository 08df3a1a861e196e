// Curve match in the plug-in built into this program, driven by the test
// host: curves set through the page function travel to the processor as
// the message, the impulse response is the correction at the reported
// latency, on every surround lane, and projects carry the curves.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <numbers>
#include <thread>
#include <vector>

#include "feature/feature_chunks.h"
#include "features/match/match_controller_part.h"
#include "features/match/match_design.h"
#include "features/match/match_processor_part.h"
#include "host/parameter_changes.h"
#include "plugin/controller.h"
#include "plugin/surround_lane.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "tests/support/in_process_plugin.h"
#include "tests/support/processor_test_view.h"

using namespace Steinberg::Vst;
using nlohmann::json;

namespace CorvaneEQ::Match {
namespace {

// Each test starts a real plug-in instance, gives it curves through the controller's page
// function, switches the match on by parameter and compares the recorded output with the wanted
// correction. The order matters: the page call queues the curves, deliverMessages hands them to
// the processor, and settle waits for the kernel builder before an impulse is sent. An impulse
// sent earlier could measure the old kernel or a fade. The main path and each surround lane have a
// part of their own, so waiting and curve checks have to cover them all.
constexpr int kBlock = 512;

// Entry j is 3 * j / 24, so entry 24 is 3 and entry 48 is 6. These are multiples of 1/8, which a
// float holds exactly, so curves that have travelled through JSON can be compared with tilt() by
// ==.
json tiltJson() {
    json ref = json::array();
    for (std::size_t j = 0; j < kGridPoints; ++j) ref.push_back(3.0 * static_cast<double>(j) / 24.0);
    return json::array({{{"hasRef", true}, {"ref", ref}, {"hasCur", true}, {"cur", std::vector<double>(241, 0.0)}}});
}

// The same curves in the form the parts store. cur stays at its default, which has to equal the
// zeros sent by tiltJson for the comparisons to hold.
MatchCurves tilt() {
    MatchCurves c;
    c.hasRef = c.hasCur = true;
    for (std::size_t j = 0; j < kGridPoints; ++j) c.ref[j] = static_cast<float>(3.0 * static_cast<double>(j) / 24.0);
    return c;
}

// One started plug-in instance. The layout applies to input and output alike, so a channel count
// read from the output also serves to index the input.
struct MatchModule {
    explicit MatchModule(double rate, SpeakerArrangement layout = SpeakerArr::kStereo) : rate(rate) {
        // EXPECT and not ASSERT, because gtest's fatal checks cannot be used in a constructor. A
        // failed step is reported and the test runs on.
        EXPECT_TRUE(plugin.create());
        EXPECT_EQ(plugin.instance.setBusArrangements({layout}, layout), Steinberg::kResultOk);
        EXPECT_EQ(plugin.instance.setupProcessing(rate, kBlock), Steinberg::kResultOk);
        EXPECT_TRUE(plugin.instance.start());
    }

    // Finds the part by its type among the controller's feature slots. The result is null when the
    // controller is of another class or no slot holds such a part.
    ControllerPart* controllerPart() {
        auto* controller = dynamic_cast<CorvaneEQController*>(plugin.instance.controller());
        for (std::size_t s = 0; controller != nullptr && s < controller->featureHost().slotCount(); ++s)
            if (auto* part = dynamic_cast<ControllerPart*>(controller->featureHost().part(s))) return part;
        return nullptr;
    }
    // The main path's part, then each lane's.
    std::vector<ProcessorPart*> processorParts() {
        std::vector<ProcessorPart*> parts{
            dynamic_cast<ProcessorPart*>(plugin.processor->featureHost().findProcessorPart("match"))};
        // A lane without the part still adds a null entry, so settle fails on it instead of the
        // list just coming out shorter.
        for (const auto& lane : ProcessorTestView::lanes(*plugin.processor))
            parts.push_back(dynamic_cast<ProcessorPart*>(lane->featureHost().findProcessorPart("match")));
        return parts;
    }
    // A block of zero samples delivers the change without moving the audio on, so the tests can
    // count samples in whole blocks.
    void set(std::uint32_t id, double value) {
        host::ParameterChanges changes;
        changes.add(id, value);
        plugin.instance.process(0, &changes);
    }
    void silence(int blocks) {
        for (int b = 0; b < blocks; ++b) {
            for (int c = 0; c < plugin.instance.outputChannels(0); ++c)
                std::fill_n(plugin.instance.input(0, c), kBlock, 0.0f);
            plugin.instance.process(kBlock);
        }
    }
    // Every part has built what it now asks for, and its kernel plays.
    void settle() {
        for (ProcessorPart* part : processorParts()) {
            ASSERT_NE(part, nullptr);
            // The builder works in the background, so its hash is polled until it equals that of
            // the current request. Each part gets its own 30 seconds, and the check after the loop
            // turns a timeout into a failure. That check returns from settle only; the calling
            // test goes on.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (part->lastBuiltHash() != signatureHash(part->currentSignature()) &&
                   std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_EQ(part->lastBuiltHash(), signatureHash(part->currentSignature()));
        }
        silence(3);  // taken, faded in, and the fade played out
    }
    // An impulse on every channel; `length` samples of each output.
    std::vector<std::vector<float>> impulseResponse(int length) {
        const int channels = plugin.instance.outputChannels(0);
        std::vector<std::vector<float>> out(static_cast<std::size_t>(channels));
        // Whole blocks are recorded, so a length of 600 would return 1024 samples. The lengths
        // used here are multiples of 512 already: 8704 + 8192 + 512 = 17408 is 34 blocks.
        for (int start = 0; start < length; start += kBlock) {
            for (int c = 0; c < channels; ++c) {
                // The input is cleared for every block so that the impulse is sent once. It sits
                // at sample 0 of the recording, which makes an output index equal to the delay in
                // samples.
                std::fill_n(plugin.instance.input(0, c), kBlock, 0.0f);
                if (start == 0) plugin.instance.input(0, c)[0] = 1.0f;
            }
            plugin.instance.process(kBlock);
            for (int c = 0; c < channels; ++c)
                out[static_cast<std::size_t>(c)].insert(out[static_cast<std::size_t>(c)].end(),
                                                        plugin.instance.output(0, c),
                                                        plugin.instance.output(0, c) + kBlock);
        }
        return out;
    }

    double rate;
    test::InProcessPlugin plugin;
};

// The strict comparison keeps the first of equal peaks; an empty response gives 0.
std::size_t peakOf(const std::vector<float>& x) {
    std::size_t peak = 0;
    for (std::size_t n = 1; n < x.size(); ++n)
        if (std::fabs(x[n]) > std::fabs(x[peak])) peak = n;
    return peak;
}

// The response's magnitude against the correction from 100 Hz to 10 kHz.
void expectCorrection(const std::vector<float>& response, double rate, const CorrectionCurve& c, const char* what) {
    // Steps of a factor of 1.2 give 26 frequencies, the last near 9540 Hz.
    for (double hz = 100.0; hz <= 10000.0; hz *= 1.2) {
        // A single DFT sum at exactly hz. A delay turns only the phase, so std::abs drops the
        // latency and the response needs no shifting first. The recording has to include the
        // response's tail, or the cut would show up as a level error.
        std::complex<double> sum = 0.0;
        for (std::size_t n = 0; n < response.size(); ++n)
            sum += static_cast<double>(response[n]) *
                   std::polar(1.0, -2.0 * std::numbers::pi * hz * static_cast<double>(n) / rate);
        EXPECT_NEAR(20.0 * std::log10(std::abs(sum)), correctionDbAt(c, hz), 0.25) << what << " at " << hz << " Hz";
    }
}

TEST(MatchModuleTest, TiltSetOnThePageIsTheImpulseResponse) {
    MatchModule m(48000.0);
    ControllerPart* controller = m.controllerPart();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->pageFunctions().matchSetCurves(tiltJson()), json({{"ok", true}}));
    // The page call only queues the message; the processor's curves change when it is delivered
    // here.
    m.plugin.instance.deliverMessages();
    EXPECT_EQ(m.processorParts()[0]->curves(), tilt());

    m.set(kMatchCurveId, 1.0);
    // The new latency must be reported as soon as the parameter has arrived, before settle has
    // waited for the kernel.
    const auto latency = m.plugin.instance.processor()->getLatencySamples();
    EXPECT_EQ(latency, 8704u);
    m.settle();
    // Records 8192 samples and one more block past the peak, so that the response on both sides of
    // it goes into the DFT sums.
    const std::vector<std::vector<float>> out = m.impulseResponse(static_cast<int>(latency) + 8192 + kBlock);
    EXPECT_EQ(peakOf(out[0]), latency);
    EXPECT_EQ(out[0], out[1]);
    // The test leaves amount and smoothing at their defaults, which are 1 and entry 2 here: the
    // smoothing default of 0.4 lies on entry 2 of six, as 0.4 * 5 = 2.
    expectCorrection(out[0], 48000.0, buildCorrectionCurve(tilt(), 1.0f, 2), "stereo");
}

TEST(MatchModuleTest, LatencyIsTheImpulsePeakAtEveryRate) {
    const std::pair<double, std::uint32_t> cases[] = {
        {44100.0, 8704}, {50000.0, 8704}, {96000.0, 16896}, {192000.0, 33280}};
    // Each expected latency is 512 more than a power of two: 8192, 16384 or 32768. 50000 Hz still
    // has the same latency as 44100 Hz.
    for (auto [rate, latency] : cases) {
        MatchModule m(rate);
        EXPECT_EQ(m.plugin.instance.processor()->getLatencySamples(), 0u);
        m.set(kMatchCurveId, 1.0);
        EXPECT_EQ(m.plugin.instance.processor()->getLatencySamples(), latency) << rate;
        m.settle();
        // Without curves nothing follows the peak, so two blocks past the latency are enough.
        const std::vector<std::vector<float>> out = m.impulseResponse(static_cast<int>(latency) + 2 * kBlock);
        EXPECT_EQ(peakOf(out[0]), latency) << rate;
        EXPECT_NEAR(out[0][latency], 1.0f, 1e-6f) << rate;  // no curves: a pure delay
    }
}

// Two instances get the same audio, one of them with curves loaded and the match switched on and
// off before. Equal output bits then show that the part leaves nothing behind, neither the rest of
// a fade nor a delay.
TEST(MatchModuleTest, OffIsBitExactAndAddsNoLatency) {
    MatchModule withCurves(48000.0);
    MatchModule plain(48000.0);
    withCurves.controllerPart()->pageFunctions().matchSetCurves(tiltJson());
    withCurves.plugin.instance.deliverMessages();
    // On and off again, so that the part has run and stopped.
    withCurves.set(kMatchCurveId, 1.0);
    withCurves.silence(2);
    withCurves.set(kMatchCurveId, 0.0);
    // The plain instance plays the same two silent blocks. The parameter changes add no samples,
    // so both instances now stand at sample 1024.
    plain.silence(2);
    EXPECT_EQ(withCurves.plugin.instance.processor()->getLatencySamples(), 0u);
    // b * kBlock + n runs on across blocks, so the sine has no jumps. Adding c shifts the second
    // channel by one radian, which lets swapped channels show.
    for (int b = 0; b < 8; ++b) {
        for (MatchModule* m : {&withCurves, &plain})
            for (int c = 0; c < 2; ++c)
                for (int n = 0; n < kBlock; ++n)
                    m->plugin.instance.input(0, c)[n] = static_cast<float>(std::sin(0.01 * (b * kBlock + n) + c));
        withCurves.plugin.instance.process(kBlock);
        plain.plugin.instance.process(kBlock);
        // Comparing the bits also tells 0.0 from -0.0, which == on floats would not.
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < kBlock; ++n)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(withCurves.plugin.instance.output(0, c)[n]),
                          std::bit_cast<std::uint32_t>(plain.plugin.instance.output(0, c)[n]));
    }
}

TEST(MatchModuleTest, EverySurroundLaneCarriesTheCorrectionButTheLfe) {
    MatchModule m(48000.0, SpeakerArr::k51);
    // Fatal, because the loop at the end indexes six channels.
    ASSERT_EQ(m.plugin.instance.outputChannels(0), 6);
    // With the main part alone, the curve check below would prove nothing about the lanes.
    ASSERT_GT(m.processorParts().size(), 1u);
    m.controllerPart()->pageFunctions().matchSetCurves(tiltJson());
    m.plugin.instance.deliverMessages();
    // One message has to reach the main part and every lane's part.
    for (ProcessorPart* part : m.processorParts()) EXPECT_EQ(part->curves(), tilt());
    m.set(kMatchCurveId, 1.0);
    const auto latency = m.plugin.instance.processor()->getLatencySamples();
    EXPECT_EQ(latency, 8704u);
    m.settle();
    const std::vector<std::vector<float>> out = m.impulseResponse(static_cast<int>(latency) + 8192 + kBlock);
    const CorrectionCurve c = buildCorrectionCurve(tilt(), 1.0f, 2);
    const char* names[] = {"L", "R", "C", "LFE", "Ls", "Rs"};
    for (std::size_t ch = 0; ch < 6; ++ch) {
        EXPECT_EQ(peakOf(out[ch]), latency) << names[ch];
        // The LFE gets the same delay but no correction, so it stays in time with the other
        // channels: 1 at sample 8704 and 0 elsewhere, within 1e-6.
        if (ch == 3) {
            for (std::size_t n = 0; n < out[ch].size(); ++n)
                ASSERT_NEAR(out[ch][n], n == latency ? 1.0f : 0.0f, 1e-6f) << n;
        } else {
            expectCorrection(out[ch], 48000.0, c, names[ch]);
        }
    }
}

// The saved state is loaded twice: complete into a new instance, then without the curves' chunk
// over the curves that the first load brought.
TEST(MatchModuleTest, ProjectsCarryTheCurves) {
    std::vector<std::uint8_t> project;
    std::vector<std::vector<float>> first;
    {
        MatchModule m(48000.0);
        m.controllerPart()->pageFunctions().matchSetCurves(tiltJson());
        m.plugin.instance.deliverMessages();
        m.set(kMatchCurveId, 1.0);
        m.settle();
        ASSERT_TRUE(m.plugin.instance.getComponentState(project));
        first = m.impulseResponse(8704 + 8192 + kBlock);
    }
    MatchModule fresh(48000.0);
    // This restores the processor side. The controller gets its copy by the call after it, so the
    // curves are checked on both sides.
    ASSERT_EQ(fresh.plugin.instance.setComponentState(project), Steinberg::kResultOk);
    ASSERT_EQ(fresh.plugin.instance.syncControllerFromComponent(), Steinberg::kResultOk);
    EXPECT_EQ(fresh.controllerPart()->curves(), tilt());
    EXPECT_EQ(fresh.processorParts()[0]->curves(), tilt());
    // The loaded values reach the audio at the next block.
    fresh.settle();
    EXPECT_EQ(fresh.plugin.instance.processor()->getLatencySamples(), 8704u);
    // Exact equality holds only if the kernel built from the loaded curves and parameters plays
    // the same to the last bit as in the first instance.
    EXPECT_EQ(fresh.impulseResponse(8704 + 8192 + kBlock), first);

    // A project saved before the feature: the same state without its
    // chunk, loaded where curves were set.
    constexpr std::size_t kCoreStateBytes = 2228;
    FeatureChunkContainer chunks;
    // The chunk container starts right after the core state and runs to the end of the project.
    ASSERT_TRUE(readFeatureChunkContainer(project.data() + kCoreStateBytes, project.size() - kCoreStateBytes, chunks));
    const auto before = chunks.size();
    std::erase_if(chunks, [](const FeatureChunk& chunk) { return chunk.id == fourcc("MTCH"); });
    // Exactly one chunk must go. If the id matched none, the state below would still carry the
    // curves and would not stand for an older project.
    ASSERT_EQ(chunks.size(), before - 1);
    std::vector<std::uint8_t> older(project.begin(), project.begin() + kCoreStateBytes);
    const Bytes container = writeFeatureChunkContainer(chunks);
    older.insert(older.end(), container.begin(), container.end());
    // The instance still holds the tilt here, so this shows that a missing chunk clears the curves
    // on both sides and does not keep the earlier ones.
    EXPECT_EQ(fresh.plugin.instance.setComponentState(older), Steinberg::kResultOk);
    EXPECT_EQ(fresh.plugin.instance.syncControllerFromComponent(), Steinberg::kResultOk);
    EXPECT_EQ(fresh.controllerPart()->curves(), MatchCurves{});
    EXPECT_EQ(fresh.processorParts()[0]->curves(), MatchCurves{});
}

}  // namespace
}  // namespace CorvaneEQ::Match
