/*
 * Feeds noise and tones through an EqSpectralStage one sample at a time and checks the audio, the
 * spectra and the per-bin gains that come out. A Recorder attached as contributor copies the
 * spectra and gains of each 256-sample hop. Those copies are compared with a naive DFT, or
 * replayed through ReferenceDynamics, which recomputes the band gains from the same spectra.
 * Adding a contributor or changing its active flag is followed by updateContributorsActive()
 * before audio runs, because the stage asks contributors there. The stage keeps its state between
 * calls to run(), so consecutive runs on one stage form one continuous stream.
 */
#include "engine/spectral_stage.h"

#include "pluginterfaces/vst/vstspeaker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace CorvaneEQ {
namespace {

// 1024 real samples per frame give 513 bins, 0 to 512, where bin 512 is the Nyquist frequency.
constexpr int N = EqSpectralStage::kFftSize;
constexpr int kBins = EqSpectralStage::kBins;

// Both channels must have the same length: the helpers loop over left.size() and index right with
// it.
struct Stereo {
    std::vector<double> left, right;
};

// Processes a copy in place, so the caller still has the input to compare against.
Stereo run(EqSpectralStage& stage, const Stereo& in) {
    Stereo out{in.left, in.right};
    for (std::size_t n = 0; n < in.left.size(); ++n) stage.processSample(out.left[n], out.right[n]);
    return out;
}

// The same seed gives the same samples. Left and right are drawn in turn from one generator, so
// the two channels differ and a channel swap would show.
Stereo noise(int length, unsigned seed, double gain = 0.5) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uniform(-gain, gain);
    Stereo s;
    for (int n = 0; n < length; ++n) {
        s.left.push_back(uniform(rng));
        s.right.push_back(uniform(rng));
    }
    return s;
}

// The first `delay` output samples are expected to be zero, which also proves that nothing stale
// is played. `from` skips a stretch that is not comparable. A failed ASSERT leaves only this
// helper, not the calling test.
void expectDelayed(const Stereo& in, const Stereo& out, int delay, std::size_t from, double tolerance) {
    for (std::size_t n = from; n < in.left.size(); ++n) {
        const double l = n >= static_cast<std::size_t>(delay) ? in.left[n - static_cast<std::size_t>(delay)] : 0.0;
        const double r = n >= static_cast<std::size_t>(delay) ? in.right[n - static_cast<std::size_t>(delay)] : 0.0;
        ASSERT_NEAR(out.left[n], l, tolerance) << "sample " << n;
        ASSERT_NEAR(out.right[n], r, tolerance) << "sample " << n;
    }
}

// A contributor that records what it is given and may impose gains.
class Recorder : public EqSpectralContributor {
public:
    bool active = true;
    int asked = 0;
    // Shared by several recorders to log the order of their calls; it is borrowed and may stay
    // null.
    std::vector<int>* order = nullptr;
    int id = 0;
    std::vector<double> imposed;  // multiplied in when not empty
    std::vector<std::vector<double>> gainsSeen;
    std::vector<std::vector<double>> leftSeen, rightSeen;
    EqSpectralFrame lastFrame;

    bool isActive() override {
        ++asked;
        return active;
    }
    void processSpectrum(const EqSpectralFrame& frame, double* gains) override {
        if (order != nullptr) order->push_back(id);
        lastFrame = frame;
        // Copied before `imposed` is applied, so each entry shows what the bands and earlier
        // contributors left, without this recorder's own change.
        gainsSeen.emplace_back(gains, gains + kBins);
        // N doubles hold the 513 bins packed: [0] is bin 0, [1] is bin 512, both purely real, and
        // bin k between them has its real part at [2k] and its imaginary part at [2k + 1].
        leftSeen.emplace_back(frame.left, frame.left + N);
        rightSeen.emplace_back(frame.right, frame.right + N);
        // Multiplies instead of assigning, so gains set earlier in the hop are kept. Bins past the
        // end of `imposed` are left alone.
        for (std::size_t k = 0; k < imposed.size(); ++k) gains[k] *= imposed[k];
    }
};

TEST(SpectralStageTest, UnitGainsReconstructTheInputDelayedBy1024) {
    // Forced on; a contributor that leaves the gains alone; a band whose
    // threshold the signal never reaches: each passes the input exactly,
    // 1024 samples late.
    const Stereo in = noise(20000, 11);
    for (int config = 0; config < 3; ++config) {
        SCOPED_TRACE(config);
        auto stage = std::make_unique<EqSpectralStage>();
        Recorder identity;
        if (config == 0) stage->setForced(true);
        if (config == 1) {
            stage->addContributor(&identity);
            stage->updateContributorsActive();
        }
        if (config == 2) {
            EqSpectralBand band;
            band.on = true;
            band.threshold = 0.0;  // the noise's bins lie far below
            band.expand = true;
            stage->setBand(5, band);
        }
        ASSERT_TRUE(stage->running());
        // Checked from sample 0, so the first 1024 outputs must be silence.
        expectDelayed(in, run(*stage, in), EqSpectralStage::kLatencySamples, 0, 1e-12);
        if (config == 1) {
            // 20000 / 256 is 78 whole hops; the last 32 samples do not fill another.
            EXPECT_EQ(identity.gainsSeen.size(), 20000u / 256u);
        }
    }
}

TEST(SpectralStageTest, AnIdleStagePassesAudioAndRestartsFromSilence) {
    auto stage = std::make_unique<EqSpectralStage>();
    const Stereo a = noise(5000, 1), b = noise(3000, 2), c = noise(6000, 3);
    EXPECT_FALSE(stage->running());
    const Stereo passed = run(*stage, a);
    EXPECT_EQ(passed.left, a.left);
    EXPECT_EQ(passed.right, a.right);

    stage->setForced(true);
    // Leaves the stage full of overlapping frames from `a`. If they survived the idle stretch they
    // would be heard in the first 1024 samples of the last run, where zeros are expected.
    run(*stage, a);
    stage->setForced(false);
    const Stereo idle = run(*stage, b);
    EXPECT_EQ(idle.left, b.left);
    // Started again: what it held from before plays nowhere; the output is
    // silence until the new input arrives, 1024 samples late.
    stage->setForced(true);
    expectDelayed(c, run(*stage, c), EqSpectralStage::kLatencySamples, 0, 1e-12);
}

TEST(SpectralStageTest, ContributorsAreAskedInOrderUntilOneIsActive) {
    auto stage = std::make_unique<EqSpectralStage>();
    std::vector<int> order;
    Recorder a, b, c;
    a.active = false;
    for (auto [r, id] : {std::pair{&a, 1}, std::pair{&b, 2}, std::pair{&c, 3}}) {
        r->id = id;
        r->order = &order;
        stage->addContributor(r);
    }
    stage->addContributor(&b);  // at most once
    stage->updateContributorsActive();
    EXPECT_TRUE(stage->contributorsActive());
    EXPECT_EQ(a.asked, 1);
    EXPECT_EQ(b.asked, 1);
    // The answer is known once b says yes, so c is not asked.
    EXPECT_EQ(c.asked, 0);
    // Each hop: every active contributor in list order, once.
    run(*stage, noise(512, 4));
    // 512 samples are two hops. Recorder 1 is missing because it is inactive, and 2 appears once
    // per hop although it was added twice.
    EXPECT_EQ(order, (std::vector<int>{2, 3, 2, 3}));
    // The frame a contributor sees.
    stage->setSampleRate(44100.0);
    run(*stage, noise(256, 5));
    EXPECT_EQ(b.lastFrame.fftSize, 1024);
    EXPECT_EQ(b.lastFrame.binCount, 513);
    EXPECT_EQ(b.lastFrame.sampleRate, 44100.0);
    // Frames per second, about 172.3 here; time constants given in milliseconds are turned into
    // per-hop factors with it.
    EXPECT_EQ(b.lastFrame.frameRate, 44100.0 / 256.0);
    EXPECT_EQ(b.lastFrame.binMagnitude, &spectralBinMagnitude);

    b.active = c.active = false;
    stage->updateContributorsActive();
    EXPECT_FALSE(stage->running());
    stage->removeContributor(&a);
    stage->removeContributor(&b);
    stage->removeContributor(&c);
    stage->updateContributorsActive();
    EXPECT_FALSE(stage->contributorsActive());
}

TEST(SpectralStageTest, ContributorGainsShapeTheOutputAndSeeUntouchedSpectra) {
    // One contributor cuts everything, a later one sees its gains; the
    // spectra it receives are the analysis of the input, the naive DFT of
    // the windowed frame.
    auto stage = std::make_unique<EqSpectralStage>();
    Recorder cut, watcher;
    // Zero in every bin from the first hop on, so the output can be compared with exactly 0.0.
    cut.imposed.assign(kBins, 0.0);
    stage->addContributor(&cut);
    stage->addContributor(&watcher);
    stage->updateContributorsActive();
    const Stereo in = noise(8192, 6);
    const Stereo out = run(*stage, in);
    for (std::size_t n = 0; n < out.left.size(); ++n) ASSERT_EQ(out.left[n], 0.0);
    // 8192 / 256 = 32 hops.
    ASSERT_EQ(watcher.gainsSeen.size(), 32u);
    for (double g : watcher.gainsSeen.back()) ASSERT_EQ(g, 0.0);

    // For hop 20 the frame starts at 21 * 256 - 1024 = 4352 and ends at 5375. The hop must be at
    // least 3, or `start` would be negative and the frame would reach back before the input.
    const int hop = 20;  // its frame: input samples (hop + 1) * 256 - 1024 .. (hop + 1) * 256 - 1
    const int start = (hop + 1) * 256 - N;
    // Both purely real end bins, their neighbours or near neighbours, and one in the middle, to
    // cover the packed layout.
    for (int k : {0, 1, 100, 511, 512}) {
        std::complex<double> sum = 0.0;
        for (int j = 0; j < N; ++j) {
            // The periodic Hann window: it divides by N, not N - 1, giving 0 at j = 0 and 1 at j =
            // 512.
            const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * j / N);
            sum +=
                in.left[static_cast<std::size_t>(start + j)] * w * std::polar(1.0, -2.0 * std::numbers::pi * k * j / N);
        }
        const std::vector<double>& s = watcher.leftSeen[static_cast<std::size_t>(hop)];
        const double re = k == 0 ? s[0] : (k == 512 ? s[1] : s[static_cast<std::size_t>(2 * k)]);
        const double im = (k == 0 || k == 512) ? 0.0 : s[static_cast<std::size_t>(2 * k + 1)];
        // The sum has no scale factor, so the stage's forward transform must be unnormalised as
        // well. The cut does not show in it, because gains are kept apart from the spectra.
        EXPECT_NEAR(re, sum.real(), 1e-10) << k;
        EXPECT_NEAR(im, sum.imag(), 1e-10) << k;
    }
}

TEST(SpectralStageTest, BinMagnitudeOfASineIsItsAmplitude) {
    // Bin-centred tones of amplitude a in both channels, bins 0, 37 and 512.
    auto stage = std::make_unique<EqSpectralStage>();
    Recorder watcher;
    stage->addContributor(&watcher);
    stage->updateContributorsActive();
    // The stage is reused without a reset: 4096 samples are 16 hops, so the last frame holds only
    // the current tone.
    for (int k : {37, 0, 512}) {
        const double a = 0.3;
        Stereo in;
        for (int n = 0; n < 4096; ++n) {
            // A cosine, because a sine would be zero at each sample for bins 0 and 512.
            const double x = a * std::cos(2.0 * std::numbers::pi * k * n / N);
            in.left.push_back(x);
            in.right.push_back(x);
        }
        run(*stage, in);
        const EqSpectralFrame& f = watcher.lastFrame;
        EXPECT_NEAR(f.binMagnitude(f, k), a, 1e-12) << k;
        // A Hann-windowed, bin-centred tone reaches only the bins directly beside it, so a distant
        // bin must read zero.
        EXPECT_NEAR(f.binMagnitude(f, k == 37 ? 200 : 100), 0.0, 1e-12) << k;
    }
}

// The bands' own dynamics straight from their definition, one hop at a
// time, with library functions and every bin tested against every band.
class ReferenceDynamics {
public:
    // The envelopes start at -120 dB, the same value the stage's own envelopes are reset to.
    ReferenceDynamics(std::vector<EqSpectralBand> bands, double rate)
        : bands_(std::move(bands)), rate_(rate), envelopes_(bands_.size(), std::vector<double>(kBins, -120.0)) {}

    // Call once per recorded hop, in order, since the envelopes carry over from one call to the
    // next.
    std::vector<double> hop(const std::vector<double>& left, const std::vector<double>& right) {
        std::vector<double> gains(kBins, 1.0);
        const double fr = rate_ / 256.0;
        for (std::size_t b = 0; b < bands_.size(); ++b) {
            const EqSpectralBand& band = bands_[b];
            // The edges are symmetric in log frequency. For 1000 Hz and q 0.7, exp(1 / 1.4) is
            // about 2.043, so the band runs from about 490 to 2043 Hz.
            const double low = band.frequency * std::exp(-1.0 / (2.0 * band.q));
            const double high = band.frequency * std::exp(1.0 / (2.0 * band.q));
            // Turns milliseconds into a per-hop factor: 5 ms at 172.27 hops per second is 0.861
            // hops, and exp(-1 / 0.861) is about 0.31.
            const double att = std::exp(-1.0 / (band.attack * 0.001 * fr));
            const double rel = std::exp(-1.0 / (band.release * 0.001 * fr));
            for (int k = 0; k < kBins; ++k) {
                const double fk = k * rate_ / 1024.0;
                // Bins outside keep their envelope and gain untouched. Bin 0 at 0 Hz is below any
                // positive `low`, which also keeps log(fk / frequency) finite further down.
                if (fk < low || fk > high) continue;
                auto mag = [&](const std::vector<double>& s) {
                    if (k == 0) return std::fabs(s[0]);
                    if (k == 512) return std::fabs(s[1]);
                    return std::hypot(s[static_cast<std::size_t>(2 * k)], s[static_cast<std::size_t>(2 * k + 1)]);
                };
                // Scaled so that a bin-centred tone reads its amplitude. With a = 0.3 in both
                // channels the window gives 0.3 * 1024 / 4 = 76.8 per channel, and 153.6 * 2 /
                // 1024 = 0.3. Bins 0 and 512 have no mirror image holding the other half, so they
                // skip the factor 2.
                const double m =
                    (k == 0 || k == 512) ? (mag(left) + mag(right)) / 1024.0 : (mag(left) + mag(right)) * 2.0 / 1024.0;
                // The floor of 1e-8 is -160 dB and keeps log10 away from zero on silent bins.
                const double level = 20.0 * std::log10(std::max(m, 1e-8));
                double& e = envelopes_[b][static_cast<std::size_t>(k)];
                // One-pole smoothing in dB: the distance to the level shrinks by `att` per hop
                // while rising and by `rel` while falling.
                e = (e - level) * (e < level ? att : rel) + level;
                // With threshold -50, ratio 4 and range 24, an envelope at -10 dB is 40 dB over;
                // 40 * 0.75 = 30 dB is then limited to 24.
                double gr = std::min(std::max(e - band.threshold, 0.0) * (1.0 - 1.0 / band.ratio), band.range);
                gr = band.expand ? gr : -gr;
                // Log distance from the centre, scaled to reach 1 at the band edges. The raised
                // cosine below fades the gain change from full at the centre to none at the edge,
                // so there is no step between bins.
                const double d = std::fabs(std::log(fk / band.frequency)) * 2.0 * band.q;
                const double t = d < 1.0 ? (1.0 + std::cos(std::numbers::pi * d)) / 2.0 : 0.0;
                // Multiplying the factors adds the dB changes of overlapping bands.
                gains[static_cast<std::size_t>(k)] *= std::pow(10.0, gr * t / 20.0);
            }
        }
        return gains;
    }

private:
    std::vector<EqSpectralBand> bands_;
    double rate_;
    std::vector<std::vector<double>> envelopes_;
};

TEST(SpectralStageTest, BandGainsFollowTheirDefinitionHopByHop) {
    // Overlapping compress and expand bands over noise bursts of changing
    // level, at 44.1 kHz; the contributor sees the bands' gains each hop.
    const double rate = 44100.0;
    std::vector<EqSpectralBand> bands(3);
    bands[0] = {true, 1000.0, 0.7, -50.0, 4.0, 5.0, 80.0, 24.0, false};
    bands[1] = {true, 1500.0, 2.0, -60.0, 2.5, 30.0, 300.0, 9.0, true};
    bands[2] = {true, 12000.0, 0.2, -70.0, 20.0, 1.0, 2000.0, 30.0, false};
    auto stage = std::make_unique<EqSpectralStage>();
    stage->setSampleRate(rate);
    // Spread over the 24 slots, including the first and the last, to show that the slot number has
    // no influence on the gains.
    const int slots[3] = {0, 7, 23};
    for (int i = 0; i < 3; ++i) stage->setBand(slots[i], bands[static_cast<std::size_t>(i)]);
    Recorder watcher;
    stage->addContributor(&watcher);
    stage->updateContributorsActive();

    Stereo in = noise(256 * 120, 9);
    for (std::size_t n = 0; n < in.left.size(); ++n) {
        // Drops by 40 dB every other 4000 samples, so both attack and release are exercised. 4000
        // is not a multiple of 256, so the changes fall inside frames.
        const double burst = (n / 4000) % 2 == 0 ? 1.0 : 0.01;
        in.left[n] *= burst;
        in.right[n] *= burst * 0.5;
    }
    run(*stage, in);
    ReferenceDynamics reference(bands, rate);
    ASSERT_EQ(watcher.gainsSeen.size(), 120u);
    for (std::size_t h = 0; h < watcher.gainsSeen.size(); ++h) {
        // The reference gets the stage's own recorded spectra, so a mismatch here points to the
        // dynamics and not to the transform.
        const std::vector<double> expected = reference.hop(watcher.leftSeen[h], watcher.rightSeen[h]);
        for (int k = 0; k < kBins; ++k) {
            ASSERT_NEAR(watcher.gainsSeen[h][static_cast<std::size_t>(k)], expected[static_cast<std::size_t>(k)],
                        1e-9 * expected[static_cast<std::size_t>(k)])
                << "hop " << h << " bin " << k;
        }
    }
}

TEST(SpectralStageTest, AToneTwentyDecibelsOverSettlesFifteenDecibelsDown) {
    // Bin 64 at 48 kHz is 3000 Hz; -10 dB against a -30 dB threshold, ratio
    // 4, range 24: (20 dB over) * (1 - 1/4) = 15 dB at the centre.
    auto stage = std::make_unique<EqSpectralStage>();
    EqSpectralBand band;
    band.on = true;
    band.frequency = 3000.0;
    band.q = 2.0;
    stage->setBand(0, band);
    const double a = std::pow(10.0, -10.0 / 20.0);
    Stereo in;
    // One second is 187 hops, long enough for the envelope to settle within the 1e-9 dB asked for
    // below.
    for (int n = 0; n < 48000; ++n) {
        in.left.push_back(a * std::sin(2.0 * std::numbers::pi * 64 * n / N));
        in.right.push_back(in.left.back());
    }
    run(*stage, in);
    const double* g = stage->gains();
    EXPECT_NEAR(20.0 * std::log10(g[64]), -15.0, 1e-9);
    // Less toward the edges (the tone leaks into its neighbours), nothing
    // outside the band (2336 to 3852 Hz: bins 50 to 82).
    EXPECT_GT(g[63], g[64]);
    EXPECT_GT(g[65], g[64]);
    EXPECT_LT(g[63], 1.0);
    EXPECT_LT(g[65], 1.0);
    // Walks outward on both sides at once: k = 65 compares bin 65 with 64 and bin 63 with 64, and
    // k = 90 compares bin 38 with 39. The gain may not dip again away from the centre.
    for (int k = 65; k <= 90; ++k) {
        EXPECT_GE(g[k], g[k - 1]) << k;
        EXPECT_GE(g[128 - k], g[129 - k]) << k;
    }
    for (int k = 0; k < kBins; ++k) {
        if (k < 50 || k > 82) {
            ASSERT_EQ(g[k], 1.0) << k;
        }
    }

    auto live = std::make_unique<EqLiveData>();
    stage->publishGainCurve(live->spectralGainCurve());
    EXPECT_TRUE(live->spectralGainCurve().valid.load());
    EXPECT_EQ(live->spectralGainCurve().sampleRate.load(), 48000.0);
    // The curve is published in dB as floats, hence the wider tolerance than for the gains
    // themselves.
    EXPECT_NEAR(live->spectralGainCurve().db[64].load(), -15.0f, 1e-4);
    EXPECT_EQ(live->spectralGainCurve().db[0].load(), 0.0f);
    EXPECT_NEAR(live->spectralGainCurve().db[70].load(), 20.0 * std::log10(g[70]), 1e-4);
}

TEST(SpectralStageTest, BinZeroNeverBelongsToABand) {
    // The widest band there is, low in frequency, with DC and noise far over
    // its threshold: every bin but 0 is cut.
    auto stage = std::make_unique<EqSpectralStage>();
    EqSpectralBand band;
    band.on = true;
    band.frequency = 20.0;
    // exp(1 / 0.05) is e^20, so the edges lie at about 4e-8 Hz and 1e10 Hz and each bin above 0 is
    // inside.
    band.q = 0.025;
    band.threshold = -60.0;
    band.range = 30.0;
    stage->setBand(3, band);
    Stereo in = noise(8192, 12);
    // Lifts bin 0 far over the threshold, so its unit gain can only come from being outside the
    // band, not from a low level.
    for (double& x : in.left) x += 0.5;
    run(*stage, in);
    EXPECT_EQ(stage->gains()[0], 1.0);
    for (int k = 1; k < kBins; ++k) ASSERT_LT(stage->gains()[k], 1.0) << k;
}

TEST(SpectralStageTest, SwitchingABandRestartsItsEnvelopes) {
    auto stage = std::make_unique<EqSpectralStage>();
    EqSpectralBand band;
    band.on = true;
    band.frequency = 2000.0;
    stage->setBand(2, band);
    run(*stage, noise(4096, 13));
    // 42.67 truncated to bin 42, at 1968.75 Hz, just beside the band's centre.
    const int centre = 2000 * N / 48000;
    // Well above the -120 dB starting value, which proves the envelope has moved.
    EXPECT_GT(stage->envelopes(2)[centre], -100.0);
    band.q = 3.0;  // still on: the envelopes stay
    stage->setBand(2, band);
    EXPECT_GT(stage->envelopes(2)[centre], -100.0);
    band.on = false;
    stage->setBand(2, band);
    for (int k = 0; k < kBins; ++k) ASSERT_EQ(stage->envelopes(2)[k], -120.0);
    run(*stage, noise(1024, 14));  // not running: nothing moves
    band.on = true;
    stage->setBand(2, band);
    for (int k = 0; k < kBins; ++k) ASSERT_EQ(stage->envelopes(2)[k], -120.0);
    stage->setBand(24, band);  // beyond the list: ignored
    stage->setBand(-1, band);
    EXPECT_EQ(stage->bandCount(), 24);
    // Band 2 is still on at this point. Shrinking the list to bands 0 and 1 drops it, so no own
    // band is left on.
    stage->setBandCount(2);
    EXPECT_EQ(stage->bandCount(), 2);
    EXPECT_FALSE(stage->ownBandsOn());
}

TEST(SpectralStageTest, NonFiniteInputDoesNotStick) {
    // A NaN and an infinity pass through a running stage with a band on:
    // the output stays finite, the envelopes too, and once the bad samples
    // have left the frames the stage is transparent again.
    auto stage = std::make_unique<EqSpectralStage>();
    EqSpectralBand band;
    band.on = true;
    band.threshold = 0.0;  // never reached: unit gains
    band.expand = true;
    stage->setBand(0, band);
    Stereo in = noise(20000, 15);
    // One bad sample per channel at different times, so each channel has to recover on its own.
    in.left[5000] = std::numeric_limits<double>::quiet_NaN();
    in.right[7000] = std::numeric_limits<double>::infinity();
    const Stereo out = run(*stage, in);
    for (std::size_t n = 0; n < out.left.size(); ++n) {
        ASSERT_TRUE(std::isfinite(out.left[n]) && std::isfinite(out.right[n])) << n;
    }
    // The envelope is recursive: a single NaN taken in would stay there for good.
    for (int k = 0; k < kBins; ++k) ASSERT_TRUE(std::isfinite(stage->envelopes(0)[k]));
    // The last frame holding input 7000 ends by input 8023, which leaves the stage 1024 samples
    // later, at 9047. Checking starts at 9304, one hop after 7000 + 2048; before that only
    // finiteness is required.
    expectDelayed(in, out, EqSpectralStage::kLatencySamples, 7000 + 2048 + 256, 1e-12);
}

}  // namespace
}  // namespace CorvaneEQ
