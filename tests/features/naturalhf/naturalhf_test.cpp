// HF accuracy: the rendered response of bell and shelf bands against their
// analog prototypes with the switch on and off, how the switch redesigns
// the bands of every path, how old states load it, and the processor's
// sample rate reaching the controller.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "engine/band_response.h"
#include "features/naturalhf/hf_controller_part.h"
#include "features/naturalhf/hf_message.h"
#include "features/naturalhf/hf_processor_part.h"
#include "features/naturalhf/hf_sample_rate_map.h"
#include "params/param_ids.h"
#include "params/value_mapping.h"
#include "plugin/controller.h"
#include "plugin/processor_state.h"
#include "plugin/surround_lane.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "tests/support/fake_path_services.h"
#include "tests/support/in_process_plugin.h"
#include "tests/support/processor_test_view.h"
#include "tests/support/recording_connection.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ {
namespace {

// Both the size announced in setupProcessing and the step in which impulseResponse renders, so no
// process call exceeds what was set up.
constexpr int kBlock = 512;

// Tests with a single band work on band 0 of the path at kBandBase.
ParamId bandId(int k) { return bandParamId(kBandBase, 0, k); }

// One band in plain units. setBand turns them into normalised values; TableBand follows the same
// way there and back.
struct BandCase {
    const char* what;
    int shape;  // 0 Bell, 2 High Shelf
    double gainDb;
    double frequency;
    double q;
};

// The band's values as the processor's float table holds them.
struct TableBand {
    // Each value goes through its normalised float and back. The prototype is then computed from
    // the rounded values, so that rounding is not counted as an error of the filter.
    double gainDb, frequency, q;
    explicit TableBand(const BandCase& c)
        : gainDb(mapping::gainDb(static_cast<float>(mapping::normGain(c.gainDb)))),
          frequency(mapping::frequencyHz(static_cast<float>(mapping::normFrequency(c.frequency)))),
          q(mapping::q(static_cast<float>(mapping::normQ(c.q)))) {}
};

// The analog prototype in dB at f: H(s) = (N2 s^2 + N1 s + N0) / (D2 s^2 +
// D1 s + D0) with s = j f / f0.
double prototypeDb(const BandCase& c, const TableBand& band, double f) {
    // Frequency relative to the band's own: s is exactly j at f0.
    const std::complex<double> s(0.0, f / band.frequency);
    std::array<double, 3> n{}, d{};
    const double q = band.q;
    if (c.shape == 0) {
        // The peak gain is the ratio of the middle terms, a squared, since the outer ones cancel
        // at s = j. For 12 dB, a = 10^0.3 = 1.995 and a * a = 3.98, which is 12 dB again.
        const double a = std::pow(10.0, std::abs(band.gainDb) / 40.0);
        n = {1.0, a / q, 1.0};
        d = {1.0, 1.0 / (a * q), 1.0};
    } else {
        // Written as an attenuating shelf: 0 dB at s = 0 (b / b) and b * b far above f0. For 6 dB,
        // b = 10^-0.15 = 0.708 and b * b = 0.501, which is -6 dB.
        const double b = std::pow(10.0, -std::abs(band.gainDb) / 40.0);
        n = {b * b, b * std::sqrt(b) / q, b};
        d = {1.0, std::sqrt(b) / q, b};
    }
    // Both forms use the absolute gain, the bell as a boost and the shelf as an attenuation. So
    // the swap, which negates the dB curve, is due for a negative bell but for a positive shelf.
    const bool cut = c.shape == 0 ? band.gainDb < 0.0 : band.gainDb > 0.0;
    if (cut) std::swap(n, d);
    const std::complex<double> h = (n[0] * s * s + n[1] * s + n[2]) / (d[0] * s * s + d[1] * s + d[2]);
    return 20.0 * std::log10(std::abs(h));
}

// Drives one plugin instance. start() has to succeed before anything else is called, as it
// prepares processing and records the rate that responseDb needs.
class HfSession {
public:
    ::testing::AssertionResult start(double rate, SpeakerArrangement layout = SpeakerArr::kStereo) {
        if (auto created = plugin.create(); !created) return created;
        // The layout goes first, then the processing setup, then the start. The same arrangement
        // serves input and output.
        if (plugin.instance.setBusArrangements({layout}, layout) != kResultOk)
            return ::testing::AssertionFailure() << "layout refused";
        if (plugin.instance.setupProcessing(rate, kBlock) != kResultOk)
            return ::testing::AssertionFailure() << "setup refused";
        if (!plugin.instance.start()) return ::testing::AssertionFailure() << "no start";
        rate_ = rate;
        return ::testing::AssertionSuccess();
    }

    // Takes normalised values and delivers them with a process call of zero samples, so parameters
    // change without any audio passing.
    void set(std::initializer_list<std::pair<ParamId, double>> values) {
        host::ParameterChanges changes;
        for (const auto& [id, value] : values) changes.add(id, value);
        plugin.instance.process(0, &changes);
    }

    void setBand(const BandCase& c) {
        set({{bandId(kBandEnabled), 1.0},
             {bandId(kBandShape), c.shape / 8.0},
             {bandId(kBandGain), mapping::normGain(c.gainDb)},
             {bandId(kBandFreq), mapping::normFrequency(c.frequency)},
             {bandId(kBandQ), mapping::normQ(c.q)}});
    }

    // The left output of an impulse, from `latency` on.
    std::vector<double> impulseResponse(int latency, int length = 8192) {
        // Filters keep their state between calls, so whatever still rings from earlier audio adds
        // to this response. The default 8192 samples leave a long tail for it to fade.
        std::vector<double> h;
        const int total = latency + length;
        for (int start = 0; start < total; start += kBlock) {
            // Cleared for every block, not just the first: otherwise the impulse could sound again
            // in each block. Only the first two channels are written, also in wider layouts.
            for (int c = 0; c < 2; ++c) std::fill_n(plugin.instance.input(0, c), kBlock, 0.0f);
            if (start == 0) plugin.instance.input(0, 0)[0] = plugin.instance.input(0, 1)[0] = 1.0f;
            plugin.instance.process(kBlock);
            // Rendering goes on in whole blocks, so the last one may run past the wanted length.
            // Just the samples from `latency` up to `total` are kept, exactly `length` of them.
            for (int n = 0; n < kBlock; ++n)
                if (start + n >= latency && start + n < total) h.push_back(plugin.instance.output(0, 0)[n]);
        }
        return h;
    }

    // The DTFT of the response in dB at f.
    double responseDb(const std::vector<double>& h, double f) const {
        // The impulse has height 1, so the magnitude of the sum is the gain itself and needs no
        // scaling. A pure delay changes only the phase, so responses with different latencies can
        // be compared.
        std::complex<double> sum;
        const double w = 2.0 * std::numbers::pi * f / rate_;
        for (std::size_t n = 0; n < h.size(); ++n) sum += h[n] * std::polar(1.0, -w * static_cast<double>(n));
        return 20.0 * std::log10(std::abs(sum));
    }

    double rate() const { return rate_; }

    test::InProcessPlugin plugin;

private:
    // Set by start() once the plugin runs; responseDb turns Hz into radians per sample with it.
    double rate_ = 48000.0;
};

// 200 frequencies from f0 / 2 to 0.99 of the Nyquist frequency, evenly in
// log frequency.
std::vector<double> grid(double f0, double rate) {
    // Ascending, with both ends included: i = 0 gives lo and i = 199 gives hi. For 16 kHz at 48
    // kHz that is 8000 Hz to 23760 Hz.
    std::vector<double> f;
    const double lo = f0 / 2.0, hi = 0.99 * rate / 2.0;
    for (int i = 0; i < 200; ++i) f.push_back(lo * std::pow(hi / lo, i / 199.0));
    return f;
}

TEST(NaturalHfTest, RenderedBandsFollowTheAnalogPrototypeOnlyWithHfAccuracy) {
    // onWithin is the largest error in dB allowed with the switch on, offBeyond the error that has
    // to be exceeded with it off.
    struct Case {
        BandCase band;
        double rate;
        double onWithin;
        double offBeyond;
    } const cases[] = {
        {{"Bell +12 dB 16 kHz Q 1", 0, 12.0, 16000.0, 1.0}, 44100.0, 1.0, 5.0},
        {{"Bell +12 dB 16 kHz Q 1", 0, 12.0, 16000.0, 1.0}, 48000.0, 1.0, 5.0},
        {{"Bell -12 dB 12 kHz Q 0.7", 0, -12.0, 12000.0, 0.7}, 44100.0, 1.0, 5.0},
        {{"Bell -12 dB 12 kHz Q 0.7", 0, -12.0, 12000.0, 0.7}, 48000.0, 1.0, 5.0},
        {{"High Shelf +6 dB 15 kHz Q 1", 2, 6.0, 15000.0, 1.0}, 44100.0, 0.25, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.band.what) + " at " + std::to_string(c.rate));
        HfSession session;
        ASSERT_TRUE(session.start(c.rate));
        session.setBand(c.band);
        const TableBand band(c.band);
        // The largest distance in dB between rendered and analog response over the grid. It
        // captures the session by reference and so measures whatever setting is current when
        // called.
        auto worstError = [&] {
            const std::vector<double> h = session.impulseResponse(0);
            double worst = 0.0;
            for (double f : grid(band.frequency, c.rate))
                worst = std::max(worst, std::abs(session.responseDb(h, f) - prototypeDb(c.band, band, f)));
            return worst;
        };
        // A new instance starts with HF accuracy on.
        const double on = worstError();
        // Has to come after the first measurement, which relies on the default and never sets the
        // switch itself.
        session.set({{kHfAccuracyId, 0.0}});
        const double off = worstError();
        ::testing::Test::RecordProperty(
            std::string(c.band.what) + " at " + std::to_string(static_cast<int>(c.rate)) + " worst dB on/off",
            std::to_string(on) + " / " + std::to_string(off));
        EXPECT_LT(on, c.onWithin);
        // The lower bound proves that the case is hard enough: if the plain design also came close
        // here, the check above would say nothing about the switch.
        EXPECT_GT(off, c.offBeyond);
    }
}

TEST(NaturalHfTest, LinearPhaseRendersTheMatchedDesignAlsoAfterAToggle) {
    const BandCase bell{"Bell +12 dB 16 kHz Q 1", 0, 12.0, 16000.0, 1.0};
    HfSession session;
    ASSERT_TRUE(session.start(48000.0));
    session.setBand(bell);
    // The reference is taken before the phase mode changes, with the switch still at its default
    // of on.
    const std::vector<double> natural = session.impulseResponse(0);
    const std::vector<double> f = grid(16000.0, 48000.0);
    // Off and on again while playing, in linear phase: once the builder's
    // set is in, it is the matched design, not the empty records a flag
    // without a redesign leaves.
    session.set({{kPhaseModeId, 1.0}, {kLinearLatencyId, 0.0}});
    session.set({{kHfAccuracyId, 0.0}});
    // Four blocks play with the switch off, so that both toggles happen during running audio
    // instead of cancelling out before any is rendered.
    session.impulseResponse(0, 2048);
    session.set({{kHfAccuracyId, 1.0}});
    const int latency = static_cast<int>(session.plugin.instance.processor()->getLatencySamples());
    // 1152 samples. A wrong value stops the test here, as the render length below is built on it.
    ASSERT_EQ(latency, 2048 / 2 + 128);
    // Starts above the limit so that the loop runs at least once.
    double worst = 1e9;
    // The builder delivers within a few service periods of 20 ms of audio.
    for (int attempt = 0; attempt < 200 && worst > 0.5; ++attempt) {
        // From the start: the FIR spreads to both sides of its centre.
        const std::vector<double> linear = session.impulseResponse(0, latency + 4096);
        // Each attempt is judged alone; errors from before the new set arrived must not linger.
        worst = 0.0;
        for (double at : f) {
            // The grid ascends, so everything after the first frequency above 21600 Hz can be
            // dropped as well.
            if (at > 0.9 * 24000.0) break;  // the FIR's own roll-off near Nyquist
            worst = std::max(worst, std::abs(session.responseDb(linear, at) - session.responseDb(natural, at)));
        }
        // Rendering here runs faster than real time, so the builder is given some actual time
        // between attempts, at most 200 times 2 ms.
        if (worst > 0.5) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Checked after the loop, since mismatches in earlier attempts are expected while the old set
    // still plays.
    EXPECT_LE(worst, 0.5);
}

TEST(NaturalHfTest, BandResponsesStayFiniteAcrossTogglesOnEveryLane) {
    HfSession session;
    ASSERT_TRUE(session.start(48000.0, SpeakerArr::k51));
    // Bell, the shelves and Tilt Shelf, on every lane.
    for (int band = 0; band < 4; ++band) {
        // Indexed by band and sent as shape / 8, so Tilt Shelf becomes 0.875. The bands sit at 2,
        // 5, 8 and 11 kHz.
        const int shapes[] = {0, 1, 2, 7};
        session.set({{bandParamId(kBandBase, band, kBandEnabled), 1.0},
                     {bandParamId(kBandBase, band, kBandShape), shapes[band] / 8.0},
                     {bandParamId(kBandBase, band, kBandGain), mapping::normGain(9.0)},
                     {bandParamId(kBandBase, band, kBandFreq), mapping::normFrequency(2000.0 + 3000.0 * band)}});
    }
    const CorvaneEQProcessor& processor = *session.plugin.processor;
    // Begins with off because a new instance starts on; that way each of the four steps is a real
    // change.
    for (double value : {0.0, 1.0, 0.0, 1.0}) {
        session.set({{kHfAccuracyId, value}});
        session.impulseResponse(0, 1024);
        const int lanes = ProcessorTestView::lanePlan(processor).laneCount;
        // Without more than one lane the loop below would pass while looking at the first lane
        // alone.
        ASSERT_GT(lanes, 1);
        for (int lane = 0; lane < lanes; ++lane) {
            const EqBandEngine& engine = ProcessorTestView::laneEngines(processor, lane).bands;
            for (int band = 0; band < 4; ++band) {
                // The flag has to follow on each lane, not just on the one that received the
                // parameter.
                EXPECT_EQ(engine.band(band).matched, value >= 0.5) << "lane " << lane;
                // 23 kHz lies close under the Nyquist frequency of 24 kHz. A NaN in the response
                // makes its magnitude non-finite too, so one check covers both parts.
                for (double f : {100.0, 5000.0, 23000.0})
                    ASSERT_TRUE(std::isfinite(std::abs(bandResponse(engine.band(band), f, 48000.0))))
                        << "lane " << lane << " band " << band << " at " << f;
            }
        }
    }
}

TEST(NaturalHfTest, StatesWithoutTheParameterSwitchItOff) {
    HfSession session;
    ASSERT_TRUE(session.start(48000.0));
    std::vector<std::uint8_t> state;
    ASSERT_TRUE(session.plugin.instance.getComponentState(state));
    // Only the length matters, so each parameter may read as 0. It marks where the core ends and
    // the chunks begin.
    const std::size_t coreSize = writeProcessorStateCore([](ParamId) { return 0.0f; }).size();
    std::vector<std::uint8_t> version7 = state;
    // The chunks stay in place behind the changed version byte, so this case shows that the
    // version alone switches the parameter off.
    version7[4] = 7;
    const std::vector<std::uint8_t> withoutChunks(state.begin(), state.begin() + static_cast<long>(coreSize));
    struct Case {
        const char* what;
        const std::vector<std::uint8_t>& bytes;
        bool matched;
    } const cases[] = {{"version 8 with its chunks", state, true},
                       {"version 7", version7, false},
                       {"version 8 without the HF chunk", withoutChunks, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HfSession loaded;
        ASSERT_TRUE(loaded.start(48000.0));
        // Preset to the opposite of what is expected, so that the result can only come from
        // loading the state.
        loaded.set({{kHfAccuracyId, c.matched ? 0.0 : 1.0}});
        ASSERT_EQ(loaded.plugin.instance.setComponentState(c.bytes), kResultOk);
        // One block, so that the loaded state has reached the bands before they are read.
        loaded.impulseResponse(0, 512);
        EXPECT_EQ(ProcessorTestView::bandEngine(*loaded.plugin.processor).band(0).matched, c.matched);
    }
}

TEST(NaturalHfTest, OnlyAChangeRedesignsAndItSetsEveryBand) {
    test::FakePathServices services;
    HfProcessorPart part(services);
    // `redesigns` is the running total after the step, not the number the step adds. 0.3 still
    // counts as off and 0.5 already as on, so neither repeats the work, while 0.49 flips back and
    // brings the total to 3.
    struct Step {
        float value;
        int redesigns;
        bool matched;
    } const steps[] = {
        {0.0f, 1, false},  // the first value always applies
        {0.0f, 1, false}, {0.3f, 1, false}, {1.0f, 2, true}, {0.5f, 2, true}, {0.49f, 3, false},
    };
    for (const Step& s : steps) {
        part.parameterChanged(kHfAccuracyId, s.value);
        EXPECT_EQ(services.reapplied, s.redesigns) << s.value;
        for (int band = 0; band < 24; ++band) ASSERT_EQ(services.bands.band(band).matched, s.matched);
    }
    // A foreign id is ignored. The part is off at this point, so taking this 1.0 for its own would
    // cause a fourth redesign.
    part.parameterChanged(kHfAccuracyId + 1, 1.0f);
    EXPECT_EQ(services.reapplied, 3);
}

// The naturalHf part of a controller.
HfBindings bindingsOf(CorvaneEQController* controller) { return HfBindings(controller); }

TEST(NaturalHfTest, TheProcessorsRateReachesTheControllerFromItsOwnPathOnly) {
    test::InProcessPlugin plugin;
    ASSERT_TRUE(plugin.create());
    auto* controller = dynamic_cast<CorvaneEQController*>(plugin.instance.controller());
    ASSERT_NE(controller, nullptr);
    // Counts afresh on each call, over all rate messages recorded since the plugin was created.
    auto rateMessages = [&] { return plugin.instance.messagesToController().messages(kHfSampleRateMessage).size(); };
    EXPECT_EQ(rateMessages(), 0u);
    // Until a rate arrives the answer is 0.0. Comparing the text also pins that the number is
    // written as a float.
    EXPECT_EQ(bindingsOf(controller).naturalHfInfo(nlohmann::json::array()).dump(), R"({"sampleRate":0.0})");

    // Lanes send nothing: one message per setup and per activation.
    ASSERT_EQ(plugin.instance.setBusArrangements({SpeakerArr::k51}, SpeakerArr::k51), kResultOk);
    // Set up after the 5.1 layout, so that lanes sending messages of their own would raise the
    // count above one.
    ASSERT_EQ(plugin.instance.setupProcessing(96000.0, kBlock), kResultOk);
    EXPECT_EQ(rateMessages(), 1u);
    EXPECT_EQ(bindingsOf(controller).naturalHfInfo(nlohmann::json::array()).dump(), R"({"sampleRate":96000.0})");
    ASSERT_TRUE(plugin.instance.start());
    EXPECT_EQ(rateMessages(), 2u);

    // Without a usable rate: handled, nothing changed.
    auto bare = test::makeMessage(kHfSampleRateMessage);
    EXPECT_EQ(controller->notify(bare), kResultOk);
    auto zero = test::makeMessage(kHfSampleRateMessage);
    zero->getAttributes()->setFloat(kHfSampleRateAttribute, 0.0);
    EXPECT_EQ(controller->notify(zero), kResultOk);
    EXPECT_EQ(hfSampleRateOf(controller), 96000.0);

    // A second instance keeps its entry when the first goes.
    test::InProcessPlugin other;
    ASSERT_TRUE(other.create());
    ASSERT_EQ(other.instance.setupProcessing(44100.0, kBlock), kResultOk);
    auto* otherController = dynamic_cast<CorvaneEQController*>(other.instance.controller());
    // terminate() drops the entry, but the object lives on in `plugin`, so its pointer can still
    // be used for the lookup below.
    plugin.instance.controller()->terminate();
    EXPECT_EQ(hfSampleRateOf(controller), 0.0);
    EXPECT_EQ(hfSampleRateOf(otherController), 44100.0);
}

}  // namespace
}  // namespace CorvaneEQ
