// The detector against independent computations: its baselines against a
// naive windowed mean, its attenuation of one peak against the knee
// evaluated afresh, and the way slots combine.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "features/resonance/reduction_meter.h"
#include "features/resonance/reso_detector.h"

namespace CorvaneEQ::Reso {
namespace {

constexpr int kBins = ResoDetector::kBins;

// The frames' bin magnitudes come from here.
std::array<double, kBins> gMagnitudes{};
double magnitudeOf(const EqSpectralFrame&, int bin) { return gMagnitudes[static_cast<std::size_t>(bin)]; }

EqSpectralFrame frameAt(double rate = 48000.0) {
    static const double dummy[1024] = {};
    EqSpectralFrame frame;
    frame.left = dummy;
    frame.right = dummy;
    frame.sampleRate = rate;
    frame.frameRate = rate / 256.0;
    frame.binMagnitude = &magnitudeOf;
    return frame;
}

// Power 1 (0 dB) in every bin, `peakDb` above that at the given bins.
void flatWithPeaks(std::initializer_list<int> peaks, double peakDb) {
    gMagnitudes.fill(1.0);
    for (int k : peaks) gMagnitudes[static_cast<std::size_t>(k)] = std::pow(10.0, peakDb / 20.0);
}

ResoSlot fullRange(double depth, double selectivity = 3.0) {
    ResoSlot slot;
    slot.active = true;
    slot.depthDb = depth;
    slot.selectivityDb = selectivity;
    return slot;
}

double reductionDb(const ResoDetector& detector, int bin) { return -20.0 * std::log10(detector.detectorGains()[bin]); }

// The baseline written afresh from its definition: each window's bounds,
// then a plain sum over it.
std::vector<double> naiveBaseline(const std::vector<double>& a, double w1, double w2) {
    const int n = static_cast<int>(a.size());
    std::vector<double> out(a.size());
    for (int i = 0; i < n; ++i) {
        const int loInner = std::min(static_cast<int>(std::floor(i * std::pow(2.0, -w1))), i - 1);
        const int loOuter = std::min(std::max(static_cast<int>(std::ceil(i * std::pow(2.0, -w2))), 1), loInner);
        const int hiInner = std::max(static_cast<int>(std::ceil(i * std::pow(2.0, w1))), i + 1);
        const int hiOuter = std::max(std::min(static_cast<int>(std::floor(i * std::pow(2.0, w2))), n - 1), hiInner);
        if (i < 1 || loInner < 1 || hiInner > n - 1) {
            out[i] = a[i];
            continue;
        }
        double lower = 0.0, upper = 0.0;
        for (int k = loOuter; k <= loInner; ++k) lower += a[k];
        for (int k = hiInner; k <= hiOuter; ++k) upper += a[k];
        out[i] = (lower / (loInner - loOuter + 1) + upper / (hiOuter - hiInner + 1)) / 2.0;
    }
    return out;
}

TEST(ResoDetectorTest, OctaveBaselineIsTheMeanOfTheTwoWindows) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> level(-90.0, 0.0);
    std::vector<double> a(kBins);
    for (double& v : a) v = level(rng);
    for (double sharpness : {0.0, 0.5, 1.0}) {
        SCOPED_TRACE(sharpness);
        const double w1 = std::exp2(-1.585 - 3.0 * sharpness);
        const double w2 = std::exp2(0.585 - 2.585 * sharpness);
        OctaveWindows windows;
        windows.build(kBins, w1, w2);
        const std::vector<double> expected = naiveBaseline(a, w1, w2);
        // Every bin, the edge bins without windows included; then parts of
        // the spectrum alone, as a slot's reach asks for them, with the work
        // array holding garbage outside what they read.
        struct Range {
            int from, to;
        } const ranges[] = {{0, kBins - 1},        {0, 1}, {1, 2}, {37, 90}, {300, 301}, {450, kBins - 1},
                            {kBins - 1, kBins - 1}};
        for (const Range& r : ranges) {
            SCOPED_TRACE(r.from);
            std::vector<double> prefix(kBins + 1, 1e300), out(kBins, 1e300);
            octaveBaseline(a.data(), windows, r.from, r.to, prefix.data(), out.data());
            for (int i = r.from; i <= r.to; ++i) ASSERT_NEAR(out[i], expected[i], 1e-12) << "bin " << i;
        }
        std::vector<double> prefix(kBins + 1), out(kBins);
        octaveBaseline(a.data(), windows, 0, kBins - 1, prefix.data(), out.data());
        EXPECT_EQ(out[0], a[0]);
        EXPECT_EQ(out[1], a[1]);
        EXPECT_EQ(out[kBins - 1], a[kBins - 1]);
    }
}

TEST(ResoDetectorTest, OnePeakIsAttenuatedByItsKneedExcessUpToTheDepth) {
    // Peak heights around the knee and above the depth; the first frame
    // seeds the envelope with the spectrum itself.
    struct Case {
        double peakDb;
        double depth;
    } const cases[] = {{2.0, 12.0}, {4.5, 12.0}, {10.0, 12.0}, {30.0, 12.0}, {30.0, 24.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.peakDb);
        constexpr int k = 200;
        flatWithPeaks({0, k}, c.peakDb);
        ResoDetector detector;
        detector.setSlot(0, fullRange(c.depth));
        std::vector<double> gains(kBins, 1.0);
        detector.processFrame(frameAt(), gains.data());

        // The smoothed level of the peak bin over a flat 0 dB baseline: the
        // windows of bin k lie beyond its neighbours.
        const double p = std::pow(10.0, c.peakDb / 10.0);
        const double level = 10.0 * std::log10(0.5 * p + 0.5);
        const double v = level - 0.0 - 3.0;
        const double kneed = v <= -1.0 ? 0.0 : (v < 1.0 ? (v + 1.0) * (v + 1.0) / 4.0 : v);
        EXPECT_NEAR(reductionDb(detector, k), std::min(c.depth, kneed), 1e-9);
        EXPECT_GE(reductionDb(detector, k - 1), 0.5 * reductionDb(detector, k) - 1e-12);
        EXPECT_GE(reductionDb(detector, k + 1), 0.5 * reductionDb(detector, k) - 1e-12);
        // Bin 0 never, however far it stands out.
        EXPECT_EQ(detector.detectorGains()[0], 1.0);
        for (int j = 0; j < kBins; ++j) EXPECT_DOUBLE_EQ(gains[j], detector.detectorGains()[j]);
    }
}

TEST(ResoDetectorTest, ASlotReducesWhatTheWholeSpectrumWouldTimesItsWeight) {
    // The attenuation before weighing does not depend on the slot's reach:
    // a slot that weighs every bin by 1 gives it whole. With the shortest
    // attack and release the envelope is the frame's own spectrum, so a
    // fresh detector per frame tells what the one detector that runs
    // through all steps should give after its settings change.
    ResoSlot band = fullRange(18.0);
    band.bandMode = true;
    band.attackMs = band.releaseMs = 0.0;
    ResoSlot tapered = band;
    tapered.bandMode = false;
    tapered.lowHz = 200.0;
    tapered.highHz = 5000.0;
    struct Step {
        const char* what;
        const ResoSlot& slot;
        double centreHz, q, sharpness, rate;
    } const steps[] = {
        {"band slot at 1 kHz", band, 1000.0, 2.0, 0.5, 48000.0},
        {"wide, down to bin 1", band, 60.0, 0.5, 0.5, 48000.0},
        {"narrow at the top bin", band, 23800.0, 4.0, 0.5, 48000.0},
        {"sharpness 0", band, 5000.0, 1.0, 0.0, 48000.0},
        {"sharpness 1", band, 5000.0, 1.0, 1.0, 48000.0},
        {"another rate", band, 5000.0, 1.0, 1.0, 44100.0},
        {"global slot with tapered limits", tapered, 0.0, 0.0, 0.3, 44100.0},
    };
    ResoSlot everything = tapered;
    everything.lowHz = 1e-3;
    everything.highHz = 1e9;
    ResoDetector part;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> level(-6.0, 6.0);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        ResoSlot slot = step.slot;
        slot.centreHz = step.centreHz;
        slot.q = step.q;
        slot.sharpness = everything.sharpness = step.sharpness;
        part.setSlot(0, slot);
        for (int frame = 0; frame < 4; ++frame) {
            // Noise with a few peaks that move from frame to frame.
            for (double& m : gMagnitudes) m = std::pow(10.0, level(rng) / 20.0);
            for (int k = 2 + frame; k < kBins; k += 37 + frame) gMagnitudes[static_cast<std::size_t>(k)] *= 20.0;
            ResoDetector whole;
            whole.setSlot(0, everything);
            whole.processFrame(frameAt(step.rate), nullptr);
            part.processFrame(frameAt(step.rate), nullptr);
            const double binWidth = step.rate / 1024.0;
            for (int j = 0; j < kBins; ++j) {
                const double expected = j == 0 ? 0.0 : reductionDb(whole, j) * slotWeight(slot, j * binWidth);
                ASSERT_NEAR(reductionDb(part, j), expected, 1e-9) << "frame " << frame << " bin " << j;
            }
        }
    }
}

TEST(ResoDetectorTest, DepthZeroLeavesEveryGainAtOneAndDeltaPassesWhatIsRemoved) {
    flatWithPeaks({100, 300}, 20.0);
    ResoDetector still;
    still.setSlot(0, fullRange(0.0));
    std::vector<double> gains(kBins, 1.0);
    still.processFrame(frameAt(), gains.data());
    for (int j = 0; j < kBins; ++j) ASSERT_EQ(gains[j], 1.0);

    ResoDetector plain, delta;
    plain.setSlot(0, fullRange(12.0));
    delta.setSlot(0, fullRange(12.0));
    delta.setDelta(true);
    std::vector<double> plainGains(kBins, 0.5), deltaGains(kBins, 0.5);
    plain.processFrame(frameAt(), plainGains.data());
    delta.processFrame(frameAt(), deltaGains.data());
    for (int j = 0; j < kBins; ++j) {
        ASSERT_DOUBLE_EQ(plainGains[j], 0.5 * delta.detectorGains()[j]);
        ASSERT_DOUBLE_EQ(deltaGains[j], 0.5 * (1.0 - delta.detectorGains()[j]));
    }
}

TEST(ResoDetectorTest, OverlappingSlotsAddInDecibels) {
    constexpr int k = 64;  // 3 kHz
    flatWithPeaks({k}, 9.0);
    ResoSlot band;
    band.active = true;
    band.bandMode = true;
    band.centreHz = 3100.0;
    band.q = 2.0;
    band.depthDb = 6.0;
    auto single = [&](bool withGlobal, bool withBand) {
        ResoDetector detector;
        if (withGlobal) detector.setSlot(0, fullRange(12.0));
        if (withBand) detector.setSlot(5, band);
        detector.processFrame(frameAt(), nullptr);
        return std::array<double, 3>{reductionDb(detector, k - 1), reductionDb(detector, k),
                                     reductionDb(detector, k + 1)};
    };
    const auto global = single(true, false), own = single(false, true), both = single(true, true);
    for (int i = 0; i < 3; ++i) {
        EXPECT_GT(global[i], 0.0);
        EXPECT_GT(own[i], 0.0);
        EXPECT_NEAR(both[i], global[i] + own[i], 1e-9);
    }
}

TEST(ResoDetectorTest, SlotWeights) {
    ResoSlot band;
    band.bandMode = true;
    band.centreHz = 1000.0;
    band.q = 2.0;
    ResoSlot global;
    global.lowHz = 200.0;
    global.highHz = 5000.0;
    struct Case {
        const char* what;
        const ResoSlot& slot;
        double f;
        double weight;
    } const cases[] = {
        {"band centre", band, 1000.0, 1.0},
        // d = 1 / (4q): half way to the edge of the raised cosine.
        {"band, half way", band, 1000.0 * std::exp(0.125), 0.5},
        {"band edge", band, 1000.0 * std::exp(0.25), 0.0},
        {"global inside", global, 1000.0, 1.0},
        {"global at the limit", global, 5000.0, 1.0},
        {"global a sixth of an octave above", global, 5000.0 * std::exp2(1.0 / 6.0), 0.5},
        {"global a third of an octave below", global, 200.0 / std::exp2(1.0 / 3.0), 0.0},
    };
    for (const Case& c : cases) EXPECT_NEAR(slotWeight(c.slot, c.f), c.weight, 1e-12) << c.what;
    ResoSlot degenerate = band;
    degenerate.q = 0.0;
    EXPECT_EQ(slotWeight(degenerate, 1000.0), 0.0);
}

TEST(ResoDetectorTest, ResetReseedsTheEnvelopesAndClearsGainsAndMeter) {
    ReductionMeter meter;
    ResoDetector detector;
    detector.setMeter(&meter);
    ResoSlot slot = fullRange(12.0);
    slot.releaseMs = 1000.0;
    detector.setSlot(0, slot);
    flatWithPeaks({150}, 30.0);
    for (int i = 0; i < 20; ++i) detector.processFrame(frameAt(), nullptr);
    EXPECT_NEAR(meter.reductionDb[150].load(), 12.0, 1e-4);

    detector.reset();
    EXPECT_EQ(detector.detectorGains()[150], 1.0);
    EXPECT_EQ(meter.reductionDb[150].load(), 0.0f);
    // The peak has gone: a re-seeded envelope starts at the flat spectrum,
    // where a released one would still stand near the peak.
    flatWithPeaks({}, 0.0);
    detector.processFrame(frameAt(), nullptr);
    EXPECT_NEAR(detector.envelope(0)[150], 0.0, 1e-9);
    EXPECT_EQ(detector.detectorGains()[150], 1.0);
}

TEST(ResoDetectorTest, HostileFramesAttenuateNothing) {
    flatWithPeaks({100}, 30.0);
    struct Case {
        const char* what;
        double rate;
        int bins;
    } const cases[] = {
        {"rate 0 puts every bin at 0 Hz", 0.0, kBins}, {"no bins", 48000.0, 0}, {"negative bins", 48000.0, -4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResoDetector detector;
        detector.setSlot(0, fullRange(12.0));
        EqSpectralFrame frame = frameAt(c.rate);
        frame.binCount = c.bins;
        std::vector<double> gains(kBins, 1.0);
        detector.processFrame(frame, gains.data());
        for (int j = 0; j < kBins; ++j) ASSERT_EQ(gains[j], 1.0);
    }
    // More than 513 bins: only the first 513 are read or written.
    ResoDetector detector;
    detector.setSlot(0, fullRange(12.0));
    EqSpectralFrame frame = frameAt();
    frame.binCount = 600;
    std::vector<double> gains(600, 1.0);
    detector.processFrame(frame, gains.data());
    for (int j = kBins; j < 600; ++j) ASSERT_EQ(gains[j], 1.0);
    EXPECT_LT(gains[100], 1.0);
}

}  // namespace
}  // namespace CorvaneEQ::Reso
