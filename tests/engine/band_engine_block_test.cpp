// The band engine's block entry against its own per-sample entry on a twin
// engine given the same settings, the same samples and the same changes
// between blocks: every output bit and every published value must agree.

#include "engine/band_engine.h"

#include "tests/support/designed_band.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace CorvaneEQ {
namespace {

constexpr double kRate = 48000.0;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Stateful in both passes, so that the engine must call it in exactly the
// per-sample order for the outputs to agree.
struct StatefulInsert : EqBandInsert {
    // Running value shared by the three calls: beginSample() lets it decay, processBand() feeds it
    // and applyBand() reads it. A call that is missing, doubled or out of place changes it, and
    // with it the bits of later outputs.
    double level = 0.0;
    // The result depends on the band and channel numbers as well as on level, so that swapped
    // indices show up even when the audio of the two channels is alike.
    double applyBand(std::int32_t band, std::int32_t channel, double input, double output) override {
        return 0.75 * output + 0.125 * input + 1e-3 * level * (band + 1) - 1e-6 * channel;
    }
    void beginSample() override { level *= 0.99; }
    void processBand(std::int32_t band, std::int32_t channel, double input, double output) override {
        level += 1e-2 * std::fabs(output - input) + 1e-7 * (band + channel);
    }
};

// Settings of one band: enough variety that every kind of block step, and
// every run boundary between them, turns up.
EqBandSettings randomBand(std::mt19937& rng, bool allowDynamics) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    EqBandSettings s;
    s.enabled = unit(rng) < 0.85;
    s.shape = static_cast<int>(rng() % 10);  // 9: no filter at all
    s.slope = static_cast<int>(rng() % 5);
    // Spread evenly in octaves, not in hertz: 20 Hz times 1 to 1000, so 20 Hz to 20 kHz. Q is
    // drawn the same way from 0.3 to 9.
    s.frequency = 20.0 * std::pow(1000.0, unit(rng));
    s.gain = -18.0 + 36.0 * unit(rng);
    s.q = 0.3 * std::pow(30.0, unit(rng));
    // When dynamics are not allowed the second draw is skipped, so the generator moves on by one
    // value less. A seed therefore gives different bands with and without dynamics, not the same
    // bands with the flag cleared.
    s.dynamicsOn = allowDynamics && unit(rng) < 0.25;
    s.threshold = -50.0 + 30.0 * unit(rng);
    s.ratio = 1.0 + 4.0 * unit(rng);
    s.attack = 0.5 + 10.0 * unit(rng);
    s.release = 5.0 + 50.0 * unit(rng);
    s.range = 24.0 * unit(rng);
    s.direction = static_cast<int>(rng() % 2);
    s.sidechainSource = unit(rng) < 0.3 ? kSidechainExternal : kSidechainInternal;
    s.sidechainBus = static_cast<int>(rng() % kSidechainBusCount);
    return s;
}

int randomMode(std::mt19937& rng) { return static_cast<int>(rng() % (kChannelModeCount + 1)); }  // 5: Stereo too

// Two engines driven alike: one sample by sample, one block by block.
class Twins {
public:
    // Each engine publishes into live data of its own. With a shared one the second engine would
    // overwrite the first one's values and the comparison in block() would prove nothing.
    Twins() {
        for (int k = 0; k < 2; ++k) {
            engine_[k] = std::make_unique<EqBandEngine>();
            live_[k] = std::make_unique<EqLiveData>();
            engine_[k]->setLiveData(*live_[k]);
            engine_[k]->reset(kRate);
        }
    }

    // Applies the same change to both.
    void change(const std::function<void(EqBandEngine&)>& f) {
        // The function runs twice, once per engine, so it must not draw random numbers or alter
        // outside state itself. Callers draw their values first and capture them; reading from the
        // engine passed in is fine, as the two hold the same settings.
        f(*engine_[0]);
        f(*engine_[1]);
    }
    void insert(bool active, std::initializer_list<int> flagged, int lookAhead) {
        for (int k = 0; k < 2; ++k) {
            // Each engine gets its own insert, since the insert has state that both paths advance.
            // The flags stay set when the insert is switched off; change() can later toggle the
            // active switch alone.
            engine_[k]->setInsert(&insert_[k]);
            for (const int b : flagged) engine_[k]->setInsertFlag(b, true);
            engine_[k]->setLookAhead(lookAhead);
            engine_[k]->setInsertActive(active);
        }
    }

    // One block through both, then every output bit and the live data.
    // measure: the detectors only (measureBandDynamics), which leave the
    // audio alone.
    void block(const double* left, const double* right, int count, const EqSidechainPairs& sidechains, int offset,
               const std::string& where, bool measure = false) {
        // The engines work in place, so each path gets its own copy and the caller's signal stays
        // untouched. l and r end up holding the per-sample result, bl and br the block result.
        std::vector<double> l(left, left + count), r(right, right + count);
        std::vector<double> bl = l, br = r;
        for (int n = 0; n < count; ++n) {
            const std::size_t i = static_cast<std::size_t>(n);
            if (measure)
                engine_[0]->measureBandDynamics(l[i], r[i], sidechains, offset + n);
            else
                engine_[0]->processBandsStereo(l[i], r[i], sidechains, offset + n);
        }
        if (measure)
            engine_[1]->measureBandDynamicsBlock(bl.data(), br.data(), count, sidechains, offset);
        else
            engine_[1]->processBandsStereoBlock(bl.data(), br.data(), count, sidechains, offset);
        for (int n = 0; n < count; ++n) {
            const std::size_t i = static_cast<std::size_t>(n);
            // Compared as bit patterns because == would take 0.0 and -0.0 as equal and would call
            // two identical NaN values different.
            ASSERT_EQ(std::bit_cast<std::uint64_t>(bl[i]), std::bit_cast<std::uint64_t>(l[i]))
                << where << ", left sample " << n << ": " << bl[i] << " vs " << l[i];
            ASSERT_EQ(std::bit_cast<std::uint64_t>(br[i]), std::bit_cast<std::uint64_t>(r[i]))
                << where << ", right sample " << n << ": " << br[i] << " vs " << r[i];
        }
        // The published values are read once, after the block, so it is the last values of a block
        // that have to agree. Small block sizes make this check more frequent.
        for (int b = 0; b < kBandCount; ++b) {
            const std::size_t i = static_cast<std::size_t>(b);
            ASSERT_EQ(std::bit_cast<std::uint32_t>(live_[1]->bandGainReductions()[i].load()),
                      std::bit_cast<std::uint32_t>(live_[0]->bandGainReductions()[i].load()))
                << where << ", gain reduction of band " << b;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(live_[1]->bandReferenceLevels()[i].load()),
                      std::bit_cast<std::uint32_t>(live_[0]->bandReferenceLevels()[i].load()))
                << where << ", reference level of band " << b;
        }
    }

private:
    std::unique_ptr<EqBandEngine> engine_[2];
    std::unique_ptr<EqLiveData> live_[2];
    StatefulInsert insert_[2];
};

// Pink-ish noise at about -20 dBFS with what a host may send: stretches of
// silence (decaying states pass the subnormal clearing), single NaN and
// infinite samples, subnormal input, and now and then a sample near the
// top of the double range, which overflows a boosting chain.
struct Signal {
    std::vector<double> left, right;
    std::vector<float> sidechain[2];
};

// The same arguments give the same signal. The sidechain buffers hold only finite values even when
// hostile is set; the unusual samples go into the main input.
Signal makeSignal(int length, unsigned seed, bool hostile) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.1);
    Signal s;
    s.left.resize(static_cast<std::size_t>(length));
    s.right.resize(static_cast<std::size_t>(length));
    s.sidechain[0].resize(static_cast<std::size_t>(length));
    s.sidechain[1].resize(static_cast<std::size_t>(length));
    double lowL = 0.0, lowR = 0.0;
    for (int n = 0; n < length; ++n) {
        const std::size_t i = static_cast<std::size_t>(n);
        // A one-pole low-pass over white noise. Its steady level is 0.1 / sqrt(1 - 0.81) = 0.23,
        // and the factor 0.3 brings that to 0.07, about -23 dB. The filter keeps running during
        // silence, so the noise resumes where it would have been.
        lowL = 0.9 * lowL + noise(rng);
        lowR = 0.9 * lowR + noise(rng);
        // Three stretches of 3000 samples with noise, then one of silence: samples 9000 to 11999
        // are zero. Signals of 9000 samples or fewer contain no such stretch.
        const bool silent = (n / 3000) % 4 == 3;
        s.left[i] = silent ? 0.0 : 0.3 * lowL;
        s.right[i] = silent ? 0.0 : 0.3 * lowR;
        s.sidechain[0][i] = static_cast<float>(std::sin(0.01 * n));
        s.sidechain[1][i] = static_cast<float>(noise(rng));
        if (!hostile) continue;
        // Five of 4000 values do something, so about one sample in 800 is replaced, or roughly 15
        // in 12000. The draw comes from the same generator as the noise, so the hostile signal is
        // not the plain one with samples swapped.
        switch (rng() % 4000) {
            case 0: s.left[i] = kNaN; break;
            case 1: s.right[i] = -kInf; break;
            // Below the smallest normal double, about 2.2e-308, so the input itself is already
            // subnormal.
            case 2: s.left[i] = 1e-310; break;
            case 3: s.right[i] = 1.7e308; break;
            case 4: s.left[i] = -0.0; break;
            default: break;
        }
    }
    return s;
}

// Runs the signal through the twins in blocks of the given sizes, over and
// over, calling between(twins, blockIndex) before each block.
void runBlocks(Twins& twins, const Signal& s, const std::vector<int>& sizes, const std::string& name,
               const std::function<void(Twins&, int)>& between = {}, bool measure = false) {
    // The pairs not set here stay null, so a band keyed from one of those buses has no signal at
    // all.
    EqSidechainPairs pairs{};
    pairs[1] = {s.sidechain[0].data(), s.sidechain[1].data()};
    pairs[3] = {s.sidechain[1].data(), nullptr};  // an incomplete pair reads as silence
    const int length = static_cast<int>(s.left.size());
    int offset = 0;
    for (int k = 0; offset < length; ++k) {
        if (between) between(twins, k);
        // The sizes are taken in turn and repeated, and the last block is cut to what is left.
        // With 12000 samples a size of 8192 gives one full block and one of 3808.
        const int count = std::min(sizes[static_cast<std::size_t>(k) % sizes.size()], length - offset);
        const std::size_t at = static_cast<std::size_t>(offset);
        twins.block(&s.left[at], &s.right[at], count, pairs, offset,
                    name + ", block " + std::to_string(k) + " at " + std::to_string(offset), measure);
        // A failed ASSERT inside block() returns only from block(). Without this check the loop
        // would go on and report a failure for each later block; the callers test the flag again
        // for the same reason.
        if (::testing::Test::HasFatalFailure()) return;
        offset += count;
    }
}

EqBandSettings band(int shape, double frequency, double gain, double q, int slope) {
    return test::enabledBandSettings(shape, frequency, gain, q, slope);
}

TEST(BandEngineBlockTest, NamedConfigurationsMatchSampleBySampleBitForBit) {
    struct Case {
        const char* name;
        std::function<void(EqBandEngine&)> configure;
    };
    // Turns a function from band number to settings and channel mode into one that configures a
    // whole engine, so that most cases below can state their bands as a formula.
    const auto each = [](auto settingsOf) {
        return [settingsOf](EqBandEngine& e) {
            for (int b = 0; b < kBandCount; ++b) {
                const auto [s, mode] = settingsOf(b);
                e.setBand(b, s, true, mode);
            }
        };
    };
    const std::vector<Case> cases = {
        {"24 stereo bells", each([](int b) {
             // The factor 1.3 per band spreads 24 bells from 40 Hz to about 16.7 kHz, with
             // alternating boosts and cuts so that the level stays moderate through the chain.
             return std::pair{band(kShapeBell, 40.0 * std::pow(1.3, b), b % 2 ? -6.0 : 7.0, 1.2, 0), kChannelStereo};
         })},
        {"bells in every channel mode", each([](int b) {
             return std::pair{band(kShapeBell, 50.0 * std::pow(1.3, b), 5.0 - b % 3, 2.0, 0), b % kChannelModeCount};
         })},
        {"one-pole cuts in every channel mode", each([](int b) {
             // Odd bands are low cuts and even ones high cuts. The mode moves on only every second
             // band, so each mode meets both kinds of cut.
             return std::pair{
                 band(b % 2 ? kShapeLowCut : kShapeHighCut, b % 2 ? 30.0 + b : 18000.0 - 100 * b, 0.0, 0.707, 0),
                 (b / 2) % kChannelModeCount};
         })},
        {"steep tilts and cuts", each([](int b) {
             return std::pair{band(b % 3 ? kShapeTiltShelf : kShapeLowCut, 100.0 + 300.0 * b, 3.0, 0.9, 4 - b % 2),
                              b % 4 == 1 ? kChannelSide : kChannelStereo};
         })},
        {"mid and side bands without filters", each([](int b) {
             // With no filter in the band, what is left to compare is how the two paths treat the
             // channel mode itself.
             return std::pair{band(9, 1000.0, 0.0, 0.7, 0), b % 2 ? kChannelMid : kChannelSide};
         })},
        {"dynamic bells between static ones",
         [](EqBandEngine& e) {
             for (int b = 0; b < kBandCount; ++b) {
                 EqBandSettings s = band(b % 4 ? kShapeBell : kShapeHighShelf, 60.0 * std::pow(1.3, b), 6.0, 1.0, 0);
                 s.dynamicsOn = b % 3 == 0;
                 s.threshold = -40.0;
                 s.range = 12.0;
                 s.direction = b % 2;
                 // Band 9 is a dynamic one, since 9 % 3 is 0, and it alone is keyed from outside,
                 // through the complete pair on bus 1.
                 s.sidechainSource = b == 9 ? kSidechainExternal : kSidechainInternal;
                 s.sidechainBus = 1;
                 e.setBand(b, s, true, b % 5);
             }
         }},
        {"matched dynamic shelves",
         [](EqBandEngine& e) {
             e.setMatched(true);
             for (int b = 0; b < 6; ++b) {
                 EqBandSettings s = band(kShapeLowShelf + b % 2, 2000.0 + 3000.0 * b, -8.0, 0.8, b % 3);
                 s.dynamicsOn = b % 2 == 1;
                 s.threshold = -45.0;
                 s.range = 10.0;
                 e.setBand(b, s, true, kChannelStereo);
             }
         }},
        {"dynamic bands in every channel mode, both directions", each([](int b) {
             // The mode repeats every five bands and the direction flips every five, so each mode
             // occurs with both directions. An attack of 0.5 ms is 24 samples, half a hold period
             // at 48 kHz, which makes the gain move quickly.
             EqBandSettings s = band(kShapeBell, 45.0 * std::pow(1.3, b), b % 3 ? 8.0 : -5.0, 1.4, 0);
             s.dynamicsOn = true;
             s.threshold = -45.0;
             s.ratio = 3.0;
             s.range = 18.0;
             s.attack = 0.5;
             s.release = 20.0;
             s.direction = (b / 5) % 2;
             return std::pair{s, b % kChannelModeCount};
         })},
        {"dynamic bands keyed from one sidechain pair, an incomplete one and an absent one", each([](int b) {
             EqBandSettings s = band(b % 2 ? kShapeLowShelf : kShapeBell, 80.0 * std::pow(1.25, b), -7.0, 0.9, 0);
             s.dynamicsOn = true;
             s.threshold = -30.0;
             s.range = 12.0;
             s.direction = b % 2;
             s.sidechainSource = b % 4 == 3 ? kSidechainInternal : kSidechainExternal;
             // Bus 3 is the incomplete pair, bus 5 has no pair and bus 1 is complete. Bands 0, 1
             // and 2 therefore show the three situations side by side, while each fourth band from
             // 3 on listens to its own input.
             s.sidechainBus = b % 6 == 0 ? 3 : b % 6 == 1 ? 5 : 1;
             return std::pair{s, b % kChannelModeCount};
         })},
        {"steep dynamic tilts and shelves, and cuts with dynamics on", each([](int b) {
             // Slopes run from 1 to 4, so a dynamic tilt can have up to 16 sections to redesign.
             const int shape = b % 3 == 0 ? kShapeTiltShelf : b % 3 == 1 ? kShapeHighShelf : kShapeLowCut;
             EqBandSettings s = band(shape, 150.0 + 400.0 * b, 6.0, 0.8, 1 + b % 4);
             s.dynamicsOn = true;
             s.threshold = -50.0;
             s.range = 9.0;
             s.direction = b % 2;
             return std::pair{s, b % 5 == 2 ? kChannelMid : kChannelStereo};
         })},
        {"detectors that overflow every few hundred samples and are cleared",
         [](EqBandEngine& e) {
             // Unstable detectors (poles at 2.6) while the audio stays
             // finite: the detector goes non-finite inside a run and is
             // cleared at the band's next hold boundary.
             for (int b = 0; b < 3; ++b) {
                 EqBandSettings s = band(kShapeBell, 300.0 + 2000.0 * b, -6.0, 2.0, 0);
                 s.dynamicsOn = true;
                 s.threshold = -50.0;
                 s.range = 12.0;
                 e.setBand(b, s, true, b == 1 ? kChannelSide : kChannelStereo);
                 // This has to follow setBand(), which designs the detector and would overwrite
                 // the values. z^2 - 3z + 1 has the roots 2.618 and 0.382; growing by 2.618 per
                 // sample, a state passes the double range after about 740 samples.
                 e.editBand(b).detector.a1 = -3.0;
                 e.editBand(b).detector.a2 = 1.0;
             }
         }},
        {"no band enabled", [](EqBandEngine&) {}},
    };
    // 47, 48 and 49 put the 48-sample hold boundaries inside blocks, at
    // their ends and across them.
    const std::vector<std::vector<int>> sizes = {{1},  {3, 1, 7},   {256}, {8192}, {255, 257, 64, 5, 4, 2},
                                                 {48}, {47, 49, 96}};
    for (const bool hostile : {false, true}) {
        const Signal s = makeSignal(12000, 11, hostile);
        for (const Case& c : cases) {
            for (const std::vector<int>& size : sizes) {
                // New engines for each run, so that no filter state or live value from one block
                // pattern reaches the next. The two signals, twelve cases and seven patterns make
                // 168 runs.
                Twins twins;
                twins.change(c.configure);
                runBlocks(twins, s, size,
                          std::string(c.name) + (hostile ? ", hostile input" : "") + ", first size " +
                              std::to_string(size[0]));
                if (HasFatalFailure()) return;
            }
        }
    }
}

TEST(BandEngineBlockTest, RandomBandsAndChangesBetweenBlocksMatchSampleBySample) {
    // Every few blocks one band changes (settings, mode, switched off or
    // on, dynamics toggled) or the rate resets, as parameter changes do
    // between a host's blocks.
    for (unsigned seed = 1; seed <= 16; ++seed) {
        std::mt19937 rng(seed);
        const bool dynamics = seed % 2 == 0;
        Twins twins;
        std::vector<std::pair<EqBandSettings, int>> bands;
        // Drawn once, ahead of change(), so that both engines receive the same bands. Drawing
        // inside the callback would give the twins different settings.
        for (int b = 0; b < kBandCount; ++b) bands.emplace_back(randomBand(rng, dynamics), randomMode(rng));
        twins.change([&](EqBandEngine& e) {
            e.setMatched(seed % 3 == 0);
            for (int b = 0; b < kBandCount; ++b)
                e.setBand(b, bands[static_cast<std::size_t>(b)].first, true, bands[static_cast<std::size_t>(b)].second);
        });
        const std::vector<int> sizes = {static_cast<int>(1 + rng() % 300), static_cast<int>(1 + rng() % 9), 512,
                                        static_cast<int>(1 + rng() % 2000)};
        // Together with the odd and even seeds this gives the four combinations: seed 1 is static
        // and hostile, 2 dynamic and plain, 3 static and plain, 4 dynamic and hostile.
        const Signal s = makeSignal(16000, seed * 7, seed % 4 < 2);
        runBlocks(twins, s, sizes, "seed " + std::to_string(seed), [&](Twins& t, int k) {
            // The first block runs on the settings as they were drawn; after that about one block
            // in three is preceded by a change.
            if (k == 0 || rng() % 3 != 0) return;
            const int b = static_cast<int>(rng() % kBandCount);
            // The settings, mode and choice are drawn even when the choice will not use them, and
            // always outside the callback, which runs once per engine.
            const EqBandSettings settings = randomBand(rng, dynamics);
            const int mode = randomMode(rng);
            const unsigned what = rng() % 6;
            t.change([&](EqBandEngine& e) {
                switch (what) {
                    // The toggle reads the current value from the engine it is about to change.
                    // Both engines went through the same changes, so they flip the same way.
                    case 0: e.setBandEnabled(b, !e.band(b).enabled); break;
                    case 1: e.setBandChannelMode(b, mode); break;
                    case 2: e.setBandDynamicsOn(b, !e.band(b).dynamicsOn); break;
                    // Resets change the rate as well, to 44.1 kHz on odd blocks, so the hold
                    // period can go from 48 samples to 44 in mid-signal.
                    case 3: e.reset(k % 2 ? 44100.0 : kRate); break;
                    default: e.setBand(b, settings, true, mode); break;
                }
            });
        });
        if (HasFatalFailure()) return;
    }
}

TEST(BandEngineBlockTest, DynamicsAutomatedBetweenBlocksMatchSampleBySample) {
    // Every block changes the dynamics of a few bands (threshold, ratio,
    // timing, range, direction, key) or configures one again, as automation
    // does; at 48 kHz, at 44.1 kHz (hold period 44) and at a rate whose hold
    // period is one sample. Also for the detectors alone, as linear phase
    // runs them.
    struct Case {
        double rate;
        bool matched;
        bool measure;
    };
    for (const Case c : {Case{kRate, false, false}, Case{44100.0, true, false}, Case{1000.0, false, false},
                         Case{kRate, false, true}, Case{44100.0, true, true}}) {
        std::mt19937 rng(static_cast<unsigned>(c.rate) + c.measure);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        Twins twins;
        twins.change([&](EqBandEngine& e) {
            e.reset(c.rate);
            e.setMatched(c.matched);
            for (int b = 0; b < kBandCount; ++b) {
                EqBandSettings s = band(kShapeBell + b % 4, 60.0 * std::pow(1.25, b), b % 2 ? 9.0 : -9.0, 1.1, b % 2);
                s.dynamicsOn = true;
                s.threshold = -40.0;
                s.range = 15.0;
                e.setBand(b, s, true, b % kChannelModeCount);
            }
        });
        // Only the runs of the detectors alone get the hostile signal here; the audio runs use
        // plain noise.
        const Signal s = makeSignal(9000, 3, c.measure);
        const std::string name =
            "rate " + std::to_string(c.rate) + (c.matched ? ", matched" : "") + (c.measure ? ", detectors only" : "");
        runBlocks(
            twins, s, {37, 1, 130, 48, 300}, name,
            [&](Twins& t, int k) {
                if (k == 0) return;
                for (int i = 0; i < 3; ++i) {
                    const int b = static_cast<int>(rng() % kBandCount);
                    // The values are drawn before change() for the same reason as above. The three
                    // rounds may hit the same band twice, in which case the later values replace
                    // the earlier ones.
                    const double threshold = -60.0 + 50.0 * unit(rng), ratio = 1.0 + 6.0 * unit(rng);
                    const double attack = 0.1 + 20.0 * unit(rng), release = 1.0 + 200.0 * unit(rng);
                    const double range = 30.0 * unit(rng), gain = -15.0 + 30.0 * unit(rng);
                    const int source = static_cast<int>(rng() % 2), direction = static_cast<int>(rng() % 2);
                    const int bus = static_cast<int>(rng() % kSidechainBusCount);
                    const bool reconfigure = rng() % 4 == 0;
                    t.change([&](EqBandEngine& e) {
                        e.setBandDynamics(b, threshold, ratio, attack, release, range, source, direction, bus);
                        // Shape and frequency are read back from the engine, so only the gain, Q
                        // and slope are new. It comes after the dynamics are set, so the band is
                        // configured with the new ones in place.
                        if (reconfigure) e.configureBand(b, e.band(b).shape, e.band(b).frequency, gain, 1.0, 0);
                    });
                }
            },
            c.measure);
        if (HasFatalFailure()) return;
    }
}

TEST(BandEngineBlockTest, BandInsertMatchesSampleBySampleActiveOrNot) {
    struct Case {
        bool active;
        int lookAhead;
    };
    const Signal s = makeSignal(6000, 5, true);
    for (const Case c : {Case{true, 36}, Case{true, 0}, Case{false, 36}}) {
        Twins twins;
        twins.change([](EqBandEngine& e) {
            // Of the flagged bands 1, 3 and 5 only the last is dynamic, so the insert meets both
            // static and dynamic bands, with unflagged ones in between.
            for (int b = 0; b < 8; ++b) {
                EqBandSettings settings = band(kShapeBell, 200.0 * (b + 1), 4.0, 1.5, b % 2);
                settings.dynamicsOn = b == 5;
                settings.threshold = -40.0;
                settings.range = 6.0;
                e.setBand(b, settings, true, b % kChannelModeCount);
            }
        });
        twins.insert(c.active, {1, 3, 5}, c.lookAhead);
        runBlocks(twins, s, {256, 31, 1, 700},
                  std::string(c.active ? "active" : "inactive") + " insert, look-ahead " + std::to_string(c.lookAhead),
                  [](Twins& t, int k) {
                      // The insert switched off and on again mid-stream.
                      if (k == 5) t.change([](EqBandEngine& e) { e.setInsertActive(false); });
                      // Block 5 starts at sample 1244 and block 9 at 2232. In the inactive case
                      // the insert is already off at block 5, so it comes into play for the first
                      // time here, after 2232 samples without it.
                      if (k == 9) t.change([](EqBandEngine& e) { e.setInsertActive(true); });
                  });
        if (HasFatalFailure()) return;
    }
}

TEST(BandEngineBlockTest, NonFiniteOutputClearsTheStatesAtTheSampleItHappens) {
    // A +18 dB bell chain over samples near the top of the double range
    // overflows mid-block: the output there is 0 and the chain starts over
    // from silence, as sample by sample; the samples before it keep their
    // values.
    std::vector<double> left(600, 0.25), right(600, -0.25);
    // The largest double is about 1.797e308. The first coefficient of the 100 Hz bell is about
    // 1.032 and that of the 200 Hz bell 1.064, together 1.098, so the chain overflows at this very
    // sample, by its second band.
    left[300] = 1.7e308;
    Twins twins;
    twins.change([](EqBandEngine& e) {
        for (int b = 0; b < 12; ++b)
            e.setBand(b, band(kShapeBell, 100.0 * (b + 1), 18.0, 0.5, 0), true, kChannelStereo);
    });
    const EqSidechainPairs none{};
    // The whole signal goes in as one block, so the overflow at sample 300 has good samples on
    // both sides that must match the per-sample path.
    twins.block(left.data(), right.data(), 600, none, 0, "overflow mid-block");
}

TEST(BandEngineBlockTest, EmptyAndNullBlocksChangeNothing) {
    const EqSidechainPairs none{};
    EqBandEngine touched, fresh;
    // No live data and no insert are set here, so this also runs the block entry without either of
    // them.
    for (EqBandEngine* e : {&touched, &fresh}) {
        e->reset(kRate);
        e->setBand(0, band(kShapeBell, 1000.0, 6.0, 1.0, 0), true, kChannelStereo);
    }
    std::vector<double> left(64, 0.5), right(64, -0.5);
    // A null channel, a count of 0 and a negative count must each return without touching the
    // buffers.
    touched.processBandsStereoBlock(nullptr, right.data(), 64, none, 0);
    touched.processBandsStereoBlock(left.data(), nullptr, 64, none, 0);
    touched.processBandsStereoBlock(left.data(), right.data(), 0, none, 0);
    touched.processBandsStereoBlock(left.data(), right.data(), -5, none, 0);
    EXPECT_EQ(left, std::vector<double>(64, 0.5));
    std::vector<double> l = left, r = right;
    // Running both engines on equal input shows that the empty calls left no trace in the state
    // either: a filter that had advanced would now give a different output.
    touched.processBandsStereoBlock(left.data(), right.data(), 64, none, 0);
    fresh.processBandsStereoBlock(l.data(), r.data(), 64, none, 0);
    EXPECT_EQ(left, l);
    EXPECT_EQ(right, r);
}

}  // namespace
}  // namespace CorvaneEQ
