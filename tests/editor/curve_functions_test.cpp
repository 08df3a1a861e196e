// The curve functions of the page: the whole-EQ and per-band curves
// against the band response of bands configured from physical settings,
// their point counts, rates, live gains, surround filtering and other
// instances.
#include "editor/curve_bands.h"
#include "editor/curve_points.h"
#include "editor/eq_bindings.h"
#include "editor/lane_filter.h"
#include "editor/surround_layout_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <map>
#include <memory>

#include "engine/band_design.h"
#include "engine/band_response.h"
#include "engine/instance_taps.h"
#include "engine/live_data.h"
#include "engine/live_data_directory.h"
#include "engine/speakers.h"
#include "feature/instance_directory.h"
#include "features/naturalhf/hf_message.h"
#include "features/naturalhf/hf_sample_rate_map.h"
#include "host/host_context.h"
#include "params/param_ids.h"
#include "params/value_mapping.h"
#include "plugin/controller.h"
#include "plugin/message_ids.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "tests/support/recording_connection.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ {
namespace {

using Json = webhost::Json;

// A band in physical units, as the oracle designs it.
struct Physical {
    int shape = kShapeBell;
    double frequency = 1000.0;
    double gain = 0.0;
    double q = 0.707;
    int slope = 0;
};

using Values = std::map<std::uint32_t, double>;

// Writes the normalised values a host would hold: shape index over 8, slope index over 4, so slope
// 2 is stored as 0.5. Channel, target and dynamics are left out and read back as 0 through
// sourceOf.
void putBand(Values& values, int b, const Physical& p) {
    values[bandParamId(kBandBase, b, kBandEnabled)] = 1.0;
    values[bandParamId(kBandBase, b, kBandShape)] = p.shape / 8.0;
    values[bandParamId(kBandBase, b, kBandFreq)] = mapping::normFrequency(p.frequency);
    values[bandParamId(kBandBase, b, kBandGain)] = mapping::normGain(p.gain);
    values[bandParamId(kBandBase, b, kBandQ)] = mapping::normQ(p.q);
    values[bandParamId(kBandBase, b, kBandSlope)] = p.slope / 4.0;
}

CurveSource sourceOf(const Values& values, double rate) {
    CurveSource source;
    // The getter owns a copy of the map, so a value changed after this call does not reach the
    // source. Tests must finish the map first or build a new source.
    source.getter = [values](std::uint32_t id) {
        const auto it = values.find(id);
        return it != values.end() ? it->second : 0.0;
    };
    source.sampleRate = rate;
    return source;
}

// Goes straight from physical units to configureBand, past the normalised parameters. A wrong
// mapping or a misread parameter in the curve code therefore shows up as a difference from this
// band.
EqBand designed(const Physical& p, bool matched, double rate) {
    EqBand band;
    band.enabled = true;
    band.matched = matched;
    configureBand(band, p.shape, p.frequency, p.gain, p.q, p.slope, rate);
    return band;
}

// Bands in series multiply their magnitudes. Frequencies are held at 0.499 of the rate, 15968 Hz
// at 32 kHz, and the floor of 1e-12 keeps the logarithm finite at -240 dB.
double oracleDb(const std::vector<EqBand>& bands, double f, double rate) {
    double magnitude = 1.0;
    for (const EqBand& band : bands) magnitude *= std::abs(bandResponse(band, std::min(f, 0.499 * rate), rate));
    return 20.0 * std::log10(std::max(magnitude, 1e-12));
}

// 24 bands over every shape and every slope, spread over the spectrum.
std::vector<Physical> mixedBands(int offset) {
    std::vector<Physical> bands;
    // Frequencies run from 25 Hz to about 10.4 kHz, gains from -14 to 14.75 dB and Q from 0.3 to
    // 8.35. The offset shifts the shape index once and the slope index twice, before both wrap
    // around.
    for (int b = 0; b < kBandCount; ++b)
        bands.push_back({(b + offset) % kShapeCount, 25.0 * std::pow(1.3, b), -14.0 + 1.25 * b, 0.3 + 0.35 * b,
                         (b + 2 * offset) % kSlopeCount});
    return bands;
}

TEST(CurvePointsTest, WholeAndBandCurvesAreTheProductOfTheBandResponses) {
    for (const int offset : {0, 4}) {
        const std::vector<Physical> physical = mixedBands(offset);
        Values values;
        for (int b = 0; b < kBandCount; ++b) putBand(values, b, physical[static_cast<std::size_t>(b)]);
        for (const bool hf : {false, true}) {
            // The same flag sets the parameter here and the matched design in the oracle, so the
            // test also proves that this one parameter switches the design of the bands. It must
            // be set before sourceOf copies the map.
            values[kHfAccuracyId] = hf ? 1.0 : 0.0;
            // 32 kHz is the rate whose limit, 15968 Hz, lies below the grid's top of 22 kHz, so
            // its upper points are clamped ones.
            for (const double rate : {44100.0, 48000.0, 96000.0, 32000.0}) {
                SCOPED_TRACE(testing::Message() << "offset " << offset << " hf " << hf << " rate " << rate);
                std::vector<EqBand> oracle;
                for (const Physical& p : physical) oracle.push_back(designed(p, hf, rate));
                const CurveSource source = sourceOf(values, rate);
                const CurveBands bands = buildCurveBands(source, rate, nullptr);
                const Json whole = wholeCurvePoints(bands, rate, 256);
                ASSERT_EQ(whole.size(), 256u);
                for (int i = 0; i < 256; ++i) {
                    // The grid is logarithmic with both ends included: i = 0 gives 20 Hz and i =
                    // 255 gives 20 x 1100 = 22000 Hz.
                    const double f = 20.0 * std::pow(1100.0, i / 255.0);
                    EXPECT_DOUBLE_EQ(whole[i]["freqHz"].get<double>(), f);
                    EXPECT_NEAR(whole[i]["db"].get<double>(), oracleDb(oracle, f, rate), 1e-9) << f;
                }
                for (const int b : {3, 7, 12, 23}) {
                    // A single band is compared with an oracle of just that band, which catches a
                    // curve drawn from the wrong index. The frequency is taken from the point
                    // itself, so this part checks levels and not the grid.
                    const Json one = bandCurvePoints(bands[static_cast<std::size_t>(b)], rate, 128);
                    for (int i = 0; i < 128; i += 9) {
                        const double f = one[i]["freqHz"].get<double>();
                        EXPECT_NEAR(one[i]["db"].get<double>(),
                                    oracleDb({oracle[static_cast<std::size_t>(b)]}, f, rate), 1e-9);
                    }
                }
            }
        }
    }
}

TEST(CurvePointsTest, AboveTheLimitTheCurveHoldsTheResponseThere) {
    Values values;
    putBand(values, 0, {kShapeHighShelf, 9000.0, 9.0, 0.9, 2});
    putBand(values, 1, {kShapeBell, 14000.0, -6.0, 2.0, 0});
    for (const double rate : {32000.0, 44100.0}) {
        const CurveBands bands = buildCurveBands(sourceOf(values, rate), rate, nullptr);
        const Json curve = wholeCurvePoints(bands, rate, 512);
        // The expected plateau is the response of both bands at the limit itself, not at the last
        // grid point below it.
        const double edge = oracleDb({designed({kShapeHighShelf, 9000.0, 9.0, 0.9, 2}, false, rate),
                                      designed({kShapeBell, 14000.0, -6.0, 2.0, 0}, false, rate)},
                                     0.499 * rate, rate);
        // Counting the points above the limit keeps the loop from passing without a single
        // comparison: at 32 kHz there must be some, at 44.1 kHz none.
        int above = 0;
        for (const Json& p : curve) {
            if (p["freqHz"].get<double>() <= 0.499 * rate) continue;
            ++above;
            EXPECT_NEAR(p["db"].get<double>(), edge, 1e-9);
        }
        // 0.499 x 44.1 kHz lies above the grid's last point.
        EXPECT_EQ(above > 0, rate < 44100.0) << rate;
        EXPECT_DOUBLE_EQ(curve.back()["freqHz"].get<double>(), 22000.0);
    }
}

TEST(CurvePointsTest, PointCountsReadTheFirstArgument) {
    struct Case {
        const char* params;
        int whole, band;
    } const cases[] = {
        {"[]", 256, 128},        {"[8]", 16, 16},      {"[5000]", 2048, 1024}, {"[1]", 16, 16},
        {"[1e300]", 2048, 1024}, {"[-1.5]", 16, 16},   {"[\"x\"]", 256, 128},  {"[512.9]", 512, 512},
        {"[null]", 256, 128},    {"[true]", 256, 128}, {"{}", 256, 128},
    };
    // One argument is read with two sets of default and upper bound, as the whole curve and the
    // band curves need them. Numbers are clamped and lose their fraction, so 512.9 gives 512 and
    // 1e300 the maximum; anything that is no number, even true or null, gives the default.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        EXPECT_EQ(curvePointCount(Json::parse(c.params), 256, 16, 2048), c.whole);
        EXPECT_EQ(curvePointCount(Json::parse(c.params), 128, 16, 1024), c.band);
    }
}

TEST(CurveBandsTest, NaNValuesReadAsZeroAndOverridesReplaceTheGain) {
    Values values;
    putBand(values, 4, {kShapeBell, 1000.0, 6.0, 1.0, 0});
    // A NaN that got through would spoil the band's design; read as a normalised 0 it lands on the
    // bottom of the range, 20 Hz.
    values[bandParamId(kBandBase, 4, kBandFreq)] = std::nan("");
    CurveGains gains;
    // NaN in the gains means no override, so a band keeps its parameter gain. Band 4 alone gets a
    // number, and its 6 dB must give way to -9 dB.
    gains.fill(std::nan(""));
    gains[4] = -9.0;
    const CurveBands bands = buildCurveBands(sourceOf(values, 48000.0), 48000.0, &gains);
    EXPECT_TRUE(bands[4].enabled);
    EXPECT_DOUBLE_EQ(bands[4].frequency, 20.0);
    EXPECT_DOUBLE_EQ(bands[4].gain, -9.0);
    for (int b = 0; b < kBandCount; ++b)
        if (b != 4) {
            // Bands missing from the map read their enabled parameter as 0 and must stay off,
            // whatever the gains array holds.
            EXPECT_FALSE(bands[static_cast<std::size_t>(b)].enabled);
        }
}

// --- through the page functions of a real controller ---

class EqCurveFunctionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // owned takes over the reference that new created, without adding another, so the
        // controller is released together with the fixture.
        controller = owned(new CorvaneEQController());
        ASSERT_EQ(controller->initialize(&context), kResultOk);
        ASSERT_EQ(controller->connect(&peer), kResultOk);
        ASSERT_TRUE(controller->makeEditorBindings());
        // Switching the bands off gives every test a flat start that does not depend on the
        // parameter defaults; a test then enables just the bands it wants.
        for (int b = 0; b < kBandCount; ++b) set(bandParamId(kBandBase, b, kBandEnabled), 0.0);
        set(kHfAccuracyId, 0.0);
        // The live gains come from the controller's own instance's block.
        ASSERT_TRUE(EqLiveDataDirectory::instance().add(ownTaps(48000.0), liveBlock));
    }
    // The directories and the layout map are shared by the whole process. Entries left behind
    // would reach later tests, and a new controller could even get the address of an old one.
    // Disconnect and terminate undo SetUp in reverse order.
    void TearDown() override {
        SurroundLayoutMap::instance()->erase(controller.get());
        for (std::uint64_t id : tapIds) {
            EqInstanceTapsDirectory::instance().remove(id);
            EqLiveDataDirectory::instance().remove(id);
        }
        controller->disconnect(&peer);
        controller->terminate();
    }

    EqBindings& eq() {
        // The controller keeps its bindings under their common base, so the right one is found by
        // its dynamic type. A missing one throws, since the ASSERT macros cannot be used in a
        // function that returns a value.
        for (webhost::Bindings* b : controller->editorBindings())
            if (auto* found = dynamic_cast<EqBindings*>(b)) return *found;
        throw std::runtime_error("no EqBindings");
    }
    EqLiveData& live() { return *liveBlock; }
    // A failing ASSERT leaves only this helper: the failure is recorded, but the calling test runs
    // on.
    void set(std::uint32_t id, double v) { ASSERT_EQ(controller->setParamNormalized(id, v), kResultOk); }
    // A fresh map holds just the six values of this band, so dynamics or spectral settings made
    // earlier stay as they are.
    void band(int b, const Physical& p) {
        Values values;
        putBand(values, b, p);
        for (const auto& [id, v] : values) set(id, v);
    }
    void dynamics(int b, bool expand, double rangeDb) {
        set(bandParamId(kBandBase, b, kBandDynamicsEnabled), 1.0);
        set(bandParamId(kBandBase, b, kBandDynamicsDirection), expand ? 1.0 : 0.0);
        set(bandParamId(kBandBase, b, kBandRange), mapping::normRange(rangeDb));
    }
    // Plays the processor's part: registers taps that carry the rate, then tells the controller
    // their id by message. A later call replaces the id the controller uses, while the live block
    // stays under the id from SetUp, so tests of live gains must not call this again.
    std::uint64_t ownTaps(double rate) {
        auto taps = std::make_shared<EqInstanceTaps>();
        taps->setSampleRate(rate);
        const std::uint64_t id = EqInstanceTapsDirectory::instance().add(taps);
        tapIds.push_back(id);
        IPtr<IMessage> m = owned(allocateMessage(&context));
        m->setMessageID(kInstanceIdMessage);
        m->getAttributes()->setInt("id", static_cast<int64>(id));
        controller->notify(m);
        return id;
    }
    static double maxDb(const Json& points) {
        // Starting far below real levels lets a curve that is negative throughout return its true
        // maximum; starting at 0 would hide it.
        double m = -1e9;
        for (const Json& p : points) m = std::max(m, p["db"].get<double>());
        return m;
    }

    // Context and peer are declared before the controller because members are destroyed in reverse
    // order, so both outlive the controller that was given their addresses.
    host::HostContext context;
    test::RecordingConnection peer;
    IPtr<CorvaneEQController> controller;
    std::vector<std::uint64_t> tapIds;
    // Shared with the live data directory, so what a test stores here is what the curve functions
    // read.
    std::shared_ptr<EqLiveData> liveBlock = std::make_shared<EqLiveData>();
};

TEST_F(EqCurveFunctionsTest, DefaultsAndDisabledBands) {
    const Json curve = eq().getEqCurve(Json::array());
    ASSERT_EQ(curve.size(), 256u);
    EXPECT_DOUBLE_EQ(curve.front()["freqHz"].get<double>(), 20.0);
    EXPECT_DOUBLE_EQ(curve.back()["freqHz"].get<double>(), 22000.0);
    // Exact zero is right here: with no band enabled the product stays 1, and its logarithm is 0
    // without rounding.
    for (const Json& p : curve) EXPECT_EQ(p["db"].get<double>(), 0.0);
    EXPECT_EQ(eq().getEqBandCurves(Json::array()), Json::array());
    EXPECT_EQ(eq().getEqCurve(Json::parse("[8]")).size(), 16u);
    EXPECT_EQ(eq().getEqCurve(Json::parse("[5000]")).size(), 2048u);
    band(2, {kShapeBell, 1000.0, 6.0, 1.0, 0});
    // The count saturates at the 1024 of band curves, not the 2048 of the whole curve. The answer
    // lists enabled bands only and names each by its index, so the single entry carries band 2.
    const Json bands = eq().getEqBandCurves(Json::parse("[1e300]"));
    ASSERT_EQ(bands.size(), 1u);
    EXPECT_EQ(bands[0]["band"], 2);
    EXPECT_EQ(bands[0]["points"].size(), 1024u);
}

TEST_F(EqCurveFunctionsTest, TheRateComesFromTheHfMapThenTheOwnTaps) {
    struct Case {
        const char* what;
        double mapRate;  // < 0: no entry
        double tapsRate;
        double expected;
    } const cases[] = {
        {"map wins", 96000.0, 44100.0, 96000.0},
        {"map 0: own taps", 0.0, 44100.0, 44100.0},
        {"no map entry: own taps", -1.0, 88200.0, 88200.0},
        {"taps too slow", 0.0, 7999.0, 48000.0},
        {"taps too fast", 0.0, 1536001.0, 48000.0},
        {"map too fast", 1536001.0, 44100.0, 48000.0},
    };
    // A map rate above 0 wins, while 0 or no entry falls through to the taps. A map rate out of
    // range does not: the last case gives 48000 although the taps hold a usable 44100.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ownTaps(c.tapsRate);
        if (c.mapRate < 0.0)
            HfSampleRateMap::instance().erase(controller.get());
        else
            HfSampleRateMap::instance().set(controller.get(), c.mapRate);
        EXPECT_DOUBLE_EQ(curveSampleRate(*controller), c.expected);
    }
    ownTaps(44100.0);
    HfSampleRateMap::instance().set(controller.get(), 0.0);
    // A shelf at 15 kHz makes the level at 22 kHz depend on the rate, so the comparison proves
    // that the chosen rate reaches the drawn curve and not just curveSampleRate.
    band(0, {kShapeHighShelf, 15000.0, 12.0, 0.7, 0});
    const Json curve = eq().getEqCurve(Json::array());
    EXPECT_NEAR(curve.back()["db"].get<double>(),
                oracleDb({designed({kShapeHighShelf, 15000.0, 12.0, 0.7, 0}, false, 44100.0)}, 22000.0, 44100.0), 1e-9);
}

TEST_F(EqCurveFunctionsTest, DynamicBandsCeilingsAndLiveGains) {
    const Physical bell{kShapeBell, 1000.0, 6.0, 1.0, 0};
    band(0, bell);
    band(1, {kShapeLowCut, 80.0, 0.0, 0.7, 2});
    dynamics(1, false, 15.0);
    struct Case {
        bool expand;
        // From a gain of 6 dB and a range of 15 dB, compressing gives a ceiling of 6 - 15 = -9 and
        // expanding 6 + 15 = 21. A live reduction of 4 dB likewise gives 6 - 4 = 2 or 6 + 4 = 10.
        double ceiling, live;
    } const cases[] = {{false, -9.0, 2.0}, {true, 21.0, 10.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expand ? "expand" : "compress");
        dynamics(0, c.expand, 15.0);
        const Json ceilings = eq().getEqCeilingBandCurves(Json::array());
        ASSERT_EQ(ceilings.size(), 1u);  // the low cut gets none
        EXPECT_EQ(ceilings[0]["band"], 0);
        EXPECT_NEAR(ceilings[0]["points"][0]["db"].get<double>(),
                    oracleDb({designed({kShapeBell, 1000.0, c.ceiling, 1.0, 0}, false, 48000.0)}, 20.0, 48000.0), 1e-9);
        // With dynamics enabled but no gain moving, the live curve is null rather than a copy of
        // the static one.
        EXPECT_EQ(eq().getEqLiveCurve(Json::array()), Json());
        live().bandGainReductions()[0].store(4.0f);
        const Json liveBands = eq().getEqLiveBandCurves(Json::array());
        ASSERT_EQ(liveBands.size(), 1u);
        // The tolerance allows for the grid, whose nearest point may miss the bell's peak at 1000
        // Hz slightly.
        EXPECT_NEAR(maxDb(liveBands[0]["points"]), c.live, 0.05);
        const Json liveCurve = eq().getEqLiveCurve(Json::array());
        ASSERT_EQ(liveCurve.size(), 256u);
        // The live curve covers the whole EQ: the low cut has no live gain of its own but still
        // belongs in the product, with its static settings.
        std::vector<EqBand> oracle{designed({kShapeBell, 1000.0, c.live, 1.0, 0}, false, 48000.0),
                                   designed({kShapeLowCut, 80.0, 0.0, 0.7, 2}, false, 48000.0)};
        for (int i = 0; i < 256; i += 17) {
            const double f = liveCurve[i]["freqHz"].get<double>();
            EXPECT_NEAR(liveCurve[i]["db"].get<double>(), oracleDb(oracle, f, 48000.0), 1e-9);
        }
        // Back to 0 so that the second case again starts with no live gain; its null check above
        // would fail otherwise.
        live().bandGainReductions()[0].store(0.0f);
    }
}

TEST_F(EqCurveFunctionsTest, TheSpectralCurveAddsItsInterpolatedGain) {
    float db[EqSpectralGainCurve::kPoints];
    for (int i = 0; i < EqSpectralGainCurve::kPoints; ++i) db[i] = -0.01f * static_cast<float>(i);
    // The gains are published with 44.1 kHz while the controller runs at 48 kHz. The curve must
    // place the bins by the published rate: 22000 Hz is bin 510.8 here, but would be 469.3 at 48
    // kHz.
    live().spectralGainCurve().publish(db, 44100.0);
    const Json curve = eq().getEqLiveCurve(Json::array());
    ASSERT_EQ(curve.size(), 256u);
    // The bands are off, so the spectral gain is the whole curve. The tolerance is wider than
    // elsewhere because the gains are stored as floats.
    for (const Json& p : curve) {
        const double m = std::min(p["freqHz"].get<double>() * 1024.0 / 44100.0, 512.0);
        // The gains fall linearly with the bin, so interpolation is exact.
        EXPECT_NEAR(p["db"].get<double>(), -0.01 * m, 1e-5);
    }
}

TEST_F(EqCurveFunctionsTest, SpectralCeilingIsARaisedCosineBump) {
    band(5, {kShapeBell, 1000.0, 0.0, 1.0, 0});
    set(bandParamId(kSpectralBase, 5, kSpectralEnabled), 1.0);
    set(bandParamId(kSpectralBase, 5, kSpectralRange), 1.0);
    set(bandParamId(kSpectralBase, 5, kSpectralDirection), 0.0);
    // 1024 points lie about 0.69 % apart, so the windows of 0.4 % to either side used below are
    // sure to contain a point.
    const Json answer = eq().getEqSpectralCeilingBandCurves(Json::parse("[1024]"));
    ASSERT_EQ(answer.size(), 1u);
    // The bump reaches 0.5 to each side in the natural logarithm of frequency. It ends at 1000 x
    // e^0.5, about 1649 Hz, and halfway, near 1284 Hz, the cosine is 0 and the level is half of
    // -30 dB.
    const double half = 1000.0 * std::exp(0.25), edge = 1000.0 * std::exp(0.5);
    bool sawCentre = false;
    for (const Json& p : answer[0]["points"]) {
        const double f = p["freqHz"].get<double>();
        const double x = std::fabs(std::log(f / 1000.0)) / 0.5;
        const double expected = x < 1.0 ? -30.0 * (std::cos(M_PI * x) + 1.0) / 2.0 : 0.0;
        EXPECT_NEAR(p["db"].get<double>(), expected, 1e-9) << f;
        if (f > edge) {
            EXPECT_NEAR(p["db"].get<double>(), 0.0, 1e-9);
        }
        // 0.4 % off the centre the bump has lost less than 0.005 dB, so a point in this window
        // must lie below -29.99.
        if (std::fabs(f / 1000.0 - 1.0) < 0.004) sawCentre = p["db"].get<double>() < -29.99;
        if (std::fabs(f / half - 1.0) < 0.004) {
            EXPECT_NEAR(p["db"].get<double>(), -15.0, 0.2);
        }
    }
    // Without this flag the centre check could pass merely because no point fell into its window.
    EXPECT_TRUE(sawCentre);
}

TEST(LaneFilterTest, SurroundLayoutsKeepTheBandsTheAnalyzerHears) {
    constexpr SpeakerArrangement k51 = kSpeakerL | kSpeakerR | kSpeakerC | kSpeakerLfe | kSpeakerLs | kSpeakerRs;
    constexpr SpeakerArrangement k714 =
        k51 | kSpeakerSl | kSpeakerSr | kSpeakerTfl | kSpeakerTfr | kSpeakerTrl | kSpeakerTrr;
    // Targets: 0 All, 1 L/R, 2 C, 3 LFE, 4 Surrounds, 5 Heights, 6 L, 7 R.
    struct Case {
        const char* what;
        SpeakerArrangement arrangement;
        int analyzer, target, mode;
        bool kept;
    } const cases[] = {
        {"5.1 All: C", k51, 0, 2, kChannelStereo, true},
        {"5.1 All: LFE", k51, 0, 3, kChannelStereo, false},
        {"5.1 All: Heights", k51, 0, 5, kChannelStereo, false},
        {"5.1 Surrounds: C", k51, 4, 2, kChannelStereo, false},
        {"5.1 Surrounds: All", k51, 4, 0, kChannelStereo, true},
        {"5.1 Surrounds: L/R", k51, 4, 1, kChannelStereo, false},
        {"5.1 LFE: LFE", k51, 3, 3, kChannelSide, true},
        {"7.1.4 Heights: Heights", k714, 5, 5, kChannelMid, true},
        {"7.1.4 Heights: C", k714, 5, 2, kChannelStereo, false},
        {"7.1.4 C: All in Side", k714, 2, 0, kChannelSide, false},
        {"7.1.4 C: All in Mid", k714, 2, 0, kChannelMid, true},
        {"5.1 R: L/R Left", k51, 7, 1, kChannelLeft, false},
        {"5.1 R: L/R Right", k51, 7, 1, kChannelRight, true},
        {"5.1 R: speaker R", k51, 7, 7, kChannelStereo, true},
        {"5.1 L: speaker R", k51, 6, 7, kChannelStereo, false},
        {"stereo: LFE", kArrangementStereo, 4, 3, kChannelSide, true},
    };
    // The rows cover both reasons for dropping a band: its target shares no speaker with the
    // analyzer's choice, or its channel mode misses that speaker, as Left does for R and Side for
    // C. The stereo row shows that a layout without surround speakers is not filtered.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Values values;
        putBand(values, 0, {kShapeBell, 1000.0, 6.0, 1.0, 0});
        putBand(values, 1, {kShapeBell, 100.0, 3.0, 1.0, 0});
        // Source and target are list indices stored as index over 23, the channel mode as index
        // over 4.
        values[kAnalyzerSourceId] = c.analyzer / 23.0;
        values[bandParamId(kSpeakerTargetBase, 0, 0)] = c.target / 23.0;
        values[bandParamId(kBandBase, 0, kBandChannel)] = c.mode / 4.0;
        CurveSource source = sourceOf(values, 48000.0);
        CurveBands bands = buildCurveBands(source, 48000.0, nullptr);
        applyLaneFilter(c.arrangement, source, bands);
        EXPECT_EQ(bands[0].enabled, c.kept);
        // Band 1 targets All in Stereo: heard by every analyzer source but LFE.
        EXPECT_EQ(bands[1].enabled, c.analyzer != 3);
        // Another instance's bands are not filtered by this one's layout, so even the dropped
        // cases must stay enabled. The bands are built anew because applyLaneFilter clears the
        // enabled flags in place.
        source.remote = true;
        bands = buildCurveBands(source, 48000.0, nullptr);
        applyLaneFilter(c.arrangement, source, bands);
        EXPECT_TRUE(bands[0].enabled);
    }
}

class FakeOwner final : public EqInstanceDirectoryOwner {
public:
    // The directory needs an owner for an entry, but this test only reads published values, so
    // commands and labels can be ignored.
    void applyCommand(const InstanceCommand&) override {}
    void applyLabel(const std::string&) override {}
};

TEST_F(EqCurveFunctionsTest, AnotherInstanceIsDrawnFromItsPublishedValues) {
    EqInstanceDirectory* directory = EqInstanceDirectory::instance();
    ASSERT_NE(directory, nullptr);
    FakeOwner owner;
    const std::shared_ptr<EqInstanceDirectoryEntry> entry = directory->registerOwner(&owner);
    Values values;
    putBand(values, 3, {kShapeBell, 2000.0, -8.0, 2.0, 0});
    // The values go straight into the directory entry; the controller's own bands stay off, so a
    // curve with this band in it can only come from the entry.
    for (const auto& [id, v] : values) entry->publishValue(id, v);
    const Json key = entry->key();
    const Physical expected{kShapeBell, 2000.0, -8.0, 2.0, 0};

    // No taps for its processor: 48 kHz.
    Json curve = eq().getEqCurve(Json::array({256, key}));
    ASSERT_EQ(curve.size(), 256u);
    EXPECT_NEAR(curve.back()["db"].get<double>(), oracleDb({designed(expected, false, 48000.0)}, 22000.0, 48000.0),
                1e-9);
    auto taps = std::make_shared<EqInstanceTaps>();
    taps->setSampleRate(44100.0);
    const std::uint64_t tapsId = EqInstanceTapsDirectory::instance().add(taps);
    tapIds.push_back(tapsId);
    // The processor id links the entry to its taps and so to their rate. The same key must now be
    // drawn at 44.1 kHz instead of the fallback.
    entry->setProcessorId(tapsId);
    curve = eq().getEqCurve(Json::array({256, key}));
    EXPECT_NEAR(curve.back()["db"].get<double>(), oracleDb({designed(expected, false, 44100.0)}, 22000.0, 44100.0),
                1e-9);
    // A null count keeps the default and still lets the key stand in second place.
    EXPECT_EQ(eq().getEqBandCurves(Json::array({nullptr, key})).size(), 1u);
    // Live data is not drawn for another instance: the whole curve answers null and the band
    // curves an empty array.
    EXPECT_EQ(eq().getEqLiveCurve(Json::array({256, key})), Json());
    EXPECT_EQ(eq().getEqLiveBandCurves(Json::array({128, key})), Json::array());

    // A positive number that matches no entry, be it unknown, too large or a fraction, must give
    // an empty answer and never fall back to this instance's curve, which the page would then show
    // under the wrong name.
    for (const Json& other : {Json(key.get<std::uint64_t>() + 1000), Json(1e30), Json(0.5)}) {
        SCOPED_TRACE(other.dump());
        EXPECT_EQ(eq().getEqCurve(Json::array({256, other})), Json::array());
        EXPECT_EQ(eq().getEqBandCurves(Json::array({256, other})), Json::array());
        EXPECT_EQ(eq().getEqCeilingBandCurves(Json::array({256, other})), Json::array());
        EXPECT_EQ(eq().getEqSpectralCeilingBandCurves(Json::array({256, other})), Json::array());
    }
    // A key that is not a number, or not above 0, means this instance.
    for (const Json& own : {Json("1"), Json(-2), Json(0)})
        EXPECT_EQ(eq().getEqCurve(Json::array({16, own})).size(), 16u);
    // Once unregistered, the key that worked above behaves like an unknown one, even though the
    // test still holds the entry itself.
    directory->unregister(entry);
    EXPECT_EQ(eq().getEqCurve(Json::array({256, key})), Json::array());
}

}  // namespace
}  // namespace CorvaneEQ
