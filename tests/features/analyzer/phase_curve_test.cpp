// The phase curve against an independent group-delay formula over the
// designed sections, and "getEqPhaseCurve" of the plug-in built into this
// program: its point counts, rates, linear phase and other instances.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <map>
#include <memory>
#include <numbers>

#include "engine/band.h"
#include "engine/band_design.h"
#include "engine/instance_taps.h"
#include "engine/limits.h"
#include "feature/instance_directory.h"
#include "features/analyzer/analyzer_bindings.h"
#include "features/analyzer/phase_curve.h"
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

using Json = nlohmann::json;
using Complex = std::complex<double>;
using Values = std::map<std::uint32_t, double>;

// Band settings in plain units. The tests fill it by position, so the order of the members must
// stay as it is.
struct Setting {
    int shape = kShapeBell;
    double frequency = 1000.0;
    double gain = 6.0;
    double q = 2.0;
    int slope = 0;
    int mode = kChannelStereo;
};

// Writes one enabled band into the map. Bands that are never put stay absent, and getterOf then
// reads their enable as 0, so they are off.
void putBand(Values& values, int b, const Setting& s) {
    values[bandParamId(kBandBase, b, kBandEnabled)] = 1.0;
    values[bandParamId(kBandBase, b, kBandShape)] = s.shape / 8.0;
    values[bandParamId(kBandBase, b, kBandFreq)] = mapping::normFrequency(s.frequency);
    values[bandParamId(kBandBase, b, kBandGain)] = mapping::normGain(s.gain);
    values[bandParamId(kBandBase, b, kBandQ)] = mapping::normQ(s.q);
    values[bandParamId(kBandBase, b, kBandSlope)] = s.slope / 4.0;
    values[bandParamId(kBandBase, b, kBandChannel)] = s.mode / 4.0;
}

// The getter holds its own copy of the map: changes to the original after this call do not reach
// it, and it may outlive the original.
ParamGetter getterOf(const Values& values) {
    return [values](std::uint32_t id) {
        const auto it = values.find(id);
        return it != values.end() ? it->second : 0.0;
    };
}

// A first- or second-order section b(z) / a(z), coefficients of z^-k.
struct Section {
    // The defaults make a section that passes the signal unchanged, so a first-order section can
    // leave its second-order coefficients at zero.
    double b[3] = {1.0, 0.0, 0.0};
    double a[3] = {1.0, 0.0, 0.0};
};

// The band's running sections; a one-pole cut as the bilinear transform of
// its analog prototype with prewarping, t = tan(pi fc / fs).
std::vector<Section> sectionsOf(const EqBand& band) {
    std::vector<Section> out;
    // With fc at a quarter of the rate t is 1 and the denominator is 2 + 0z^-1. The low cut's
    // numerator 1 - z^-1 is zero at DC and gives 2/2 = 1 at Nyquist; the high cut's t + tz^-1
    // gives 1 at DC and zero at Nyquist.
    if (band.onePole) {
        const double t = std::tan(std::numbers::pi * band.frequency / band.sampleRate);
        Section s;
        if (band.shape == kShapeLowCut) {
            s.b[0] = 1.0, s.b[1] = -1.0;
        } else {
            s.b[0] = t, s.b[1] = t;
        }
        // a[0] is not scaled to 1 here. That is fine because the numerator lacks the same factor
        // and analytic() divides by the whole denominator.
        s.a[0] = 1.0 + t, s.a[1] = t - 1.0;
        out.push_back(s);
        return out;
    }
    for (int i = 0; i < band.sectionCount; ++i) {
        const EqSectionCoefs& c = band.sections[i];
        Section s;
        s.b[0] = c.b0, s.b[1] = c.b1, s.b[2] = c.b2;
        // a[0] keeps its default of 1, as the band's coefficients are already normalized to it.
        s.a[1] = c.a1, s.a[2] = c.a2;
        out.push_back(s);
    }
    return out;
}

// tau = Re(sum k b_k z^-k / B) - Re(sum k a_k z^-k / A), in samples, and
// the phase of the product of every section.
struct Analytic {
    double delaySeconds = 0.0;
    double phaseDegrees = 0.0;
};

// Sections run in series, so their delays add up and their responses multiply. A pure one-sample
// delay, b = {0, 1, 0}, gives bWeighted / bSum = 1 and contributes one sample; an empty list gives
// zero delay and zero phase.
Analytic analytic(const std::vector<Section>& sections, double f, double fs) {
    const Complex zInv = std::polar(1.0, -2.0 * std::numbers::pi * f / fs);
    double samples = 0.0;
    Complex h{1.0, 0.0};
    for (const Section& s : sections) {
        Complex bSum{0.0}, bWeighted{0.0}, aSum{0.0}, aWeighted{0.0}, zk{1.0, 0.0};
        // zk holds z^-k: it starts at 1 and gains one factor of zInv after each pass.
        for (int k = 0; k < 3; ++k, zk *= zInv) {
            bSum += s.b[k] * zk;
            bWeighted += static_cast<double>(k) * s.b[k] * zk;
            aSum += s.a[k] * zk;
            aWeighted += static_cast<double>(k) * s.a[k] * zk;
        }
        samples += (bWeighted / bSum).real() - (aWeighted / aSum).real();
        h *= bSum / aSum;
    }
    // The phase comes out wrapped to -180 to 180 degrees, so it must be compared through
    // wrappedDifference.
    return {samples / fs, std::arg(h) * 180.0 / std::numbers::pi};
}

// Signed difference of two angles within -180 to 180 degrees. For 179 and -179 the raw difference
// of 358 is folded to -2, so angles on either side of the wrap count as close.
double wrappedDifference(double a, double b) {
    double d = std::fmod(a - b, 360.0);
    if (d > 180.0) d -= 360.0;
    if (d < -180.0) d += 360.0;
    return d;
}

// Runs a single band through every combination. Mid and Side are left to the next test, since
// there one channel's response depends on both channels.
TEST(PhaseCurveTest, GroupDelayAndPhaseMatchTheSectionsOfEveryShapeSlopeAndRate) {
    for (double fs : {44100.0, 48000.0, 96000.0}) {
        for (int shape = 0; shape < kShapeCount; ++shape) {
            for (int slope = 0; slope < kSlopeCount; ++slope) {
                for (int mode : {kChannelStereo, kChannelLeft, kChannelRight}) {
                    SCOPED_TRACE(::testing::Message()
                                 << fs << " Hz, shape " << shape << ", slope " << slope << ", mode " << mode);
                    const Setting setting{shape, 1000.0, 6.0, 2.0, slope, mode};
                    Values values;
                    putBand(values, 5, setting);
                    const ParamGetter getter = getterOf(values);
                    // The expected sections are designed from the same getter and rate as the
                    // curve, so what is compared is the delay and phase derived from a design, not
                    // the design itself.
                    const std::vector<EqBand> bands = bandSnapshotFromParams(getter, fs);
                    const std::vector<Section> sections = sectionsOf(bands[5]);
                    const Json curve = phaseCurveJson(getter, fs, 256);
                    ASSERT_EQ(curve["points"].size(), 256u);
                    for (const Json& p : curve["points"]) {
                        const double f = p["freqHz"].get<double>();
                        // From just below Nyquist on, 23976 Hz at 48 kHz, the curve holds zeros
                        // instead of computed values.
                        if (f >= 0.4995 * fs) {
                            EXPECT_EQ(p["gdL"].get<double>(), 0.0);
                            continue;
                        }
                        // The finite difference cannot follow a notch's
                        // phase jump.
                        if (shape == kShapeNotch && std::abs(std::log(f / 1000.0)) < 0.1) continue;
                        const Analytic expected = analytic(sections, f, fs);
                        // One part in 10000 of the delay, but never tighter than a nanosecond: a
                        // delay of 1 ms allows 0.1 microseconds, and below 10 microseconds the
                        // floor takes over.
                        const double tolerance = std::max(1e-4 * std::abs(expected.delaySeconds), 1e-9);
                        // A Left band must leave the right channel flat, with zero delay and
                        // phase, and a Right band the left one.
                        const bool left = mode != kChannelRight, right = mode != kChannelLeft;
                        EXPECT_NEAR(p["gdL"].get<double>() / 1000.0, left ? expected.delaySeconds : 0.0, tolerance)
                            << f;
                        EXPECT_NEAR(p["gdR"].get<double>() / 1000.0, right ? expected.delaySeconds : 0.0, tolerance)
                            << f;
                        // The wrapped difference is held against zero, since comparing the angles
                        // directly would fail where one side reads 180 and the other -180.
                        EXPECT_NEAR(wrappedDifference(p["phaseL"].get<double>(), left ? expected.phaseDegrees : 0.0),
                                    0.0, 1e-6)
                            << f;
                        EXPECT_NEAR(wrappedDifference(p["phaseR"].get<double>(), right ? expected.phaseDegrees : 0.0),
                                    0.0, 1e-6)
                            << f;
                    }
                }
            }
        }
    }
}

TEST(PhaseCurveTest, MidAndSideActOnTheSumAndTheDifference) {
    // After a Left band the channels differ; a Mid band then acts on their
    // sum, a Side band on their difference.
    const double fs = 48000.0, f = 1200.0;
    // The band numbers matter: the hand calculation below applies bands 0, 1 and 2 in that order,
    // and Left, Mid and Side processing do not commute.
    Values values;
    putBand(values, 0, {kShapeBell, 1000.0, 9.0, 1.0, 0, kChannelLeft});
    putBand(values, 1, {kShapeHighShelf, 3000.0, -6.0, 0.7, 1, kChannelMid});
    putBand(values, 2, {kShapeLowShelf, 400.0, 4.0, 0.7, 0, kChannelSide});
    const std::vector<EqBand> bands = bandSnapshotFromParams(getterOf(values), fs);
    // The band's complex response at f, the product of its sections, without any channel routing.
    auto h = [&](int b) {
        Complex out{1.0, 0.0};
        const Complex zInv = std::polar(1.0, -2.0 * std::numbers::pi * f / fs);
        for (const Section& s : sectionsOf(bands[static_cast<std::size_t>(b)]))
            out *= (s.b[0] + s.b[1] * zInv + s.b[2] * zInv * zInv) / (s.a[0] + s.a[1] * zInv + s.a[2] * zInv * zInv);
        return out;
    };
    // Both channels start from an input of 1 and only the left passes band 0. If h(0) were 1, the
    // side signal would be zero and the Side band would have nothing to act on.
    Complex l = h(0), r{1.0, 0.0};
    // Encoding halves the sum and the difference, so decoding with mid + side and mid - side
    // returns the channels at their original level.
    Complex mid = 0.5 * (l + r) * h(1), side = 0.5 * (l - r);
    l = mid + side, r = mid - side;
    mid = 0.5 * (l + r), side = 0.5 * (l - r) * h(2);
    l = mid + side, r = mid - side;
    const StereoResponse got = bandSetResponse(bands, f, fs);
    EXPECT_NEAR(std::abs(got.left - l), 0.0, 1e-9);
    EXPECT_NEAR(std::abs(got.right - r), 0.0, 1e-9);
    // Makes sure the channels really end up different; otherwise a calculation that ignored the
    // channel modes could pass the two checks above.
    EXPECT_GT(std::abs(got.left - got.right), 0.1);
}

// An owner that ignores commands and labels. The directory needs one for registration, while the
// test only publishes values through the entry.
class FakeOwner final : public EqInstanceDirectoryOwner {
public:
    void applyCommand(const InstanceCommand&) override {}
    void applyLabel(const std::string&) override {}
};

class PhaseCurveFunctionTest : public ::testing::Test {
protected:
    // The controller is initialized and connected before its editor bindings are made. All bands
    // are then switched off, so each test starts from a flat curve and enables only what it needs.
    void SetUp() override {
        controller = owned(new CorvaneEQController());
        ASSERT_EQ(controller->initialize(&context), kResultOk);
        ASSERT_EQ(controller->connect(&peer), kResultOk);
        ASSERT_TRUE(controller->makeEditorBindings());
        for (int b = 0; b < kBandCount; ++b) set(bandParamId(kBandBase, b, kBandEnabled), 0.0);
    }
    void TearDown() override {
        // The taps directory is shared by the whole process, so entries left behind would still be
        // there for later tests.
        for (std::uint64_t id : tapIds) EqInstanceTapsDirectory::instance().remove(id);
        controller->disconnect(&peer);
        controller->terminate();
    }

    // Looks the bindings up by type, so their position in the controller's list does not matter. A
    // missing one throws, which ends the test as a failure.
    AnalyzerBindings& analyzer() {
        for (webhost::Bindings* b : controller->editorBindings())
            if (auto* found = dynamic_cast<AnalyzerBindings*>(b)) return *found;
        throw std::runtime_error("no AnalyzerBindings");
    }
    Json curve(const Json& args) { return analyzer().getEqPhaseCurve(args); }
    // A failed ASSERT leaves only this helper; the calling test is marked as failed but carries
    // on.
    void set(std::uint32_t id, double v) { ASSERT_EQ(controller->setParamNormalized(id, v), kResultOk); }
    // Registers taps with the given rate and passes their id to the controller in a message. The
    // controller is told only the id and has to find the rate through the directory.
    void ownTaps(double rate) {
        auto taps = std::make_shared<EqInstanceTaps>();
        taps->setSampleRate(rate);
        const std::uint64_t id = EqInstanceTapsDirectory::instance().add(taps);
        tapIds.push_back(id);
        IPtr<IMessage> m = owned(allocateMessage(&context));
        m->setMessageID(kInstanceIdMessage);
        // Message attributes store signed 64-bit integers, hence the cast.
        m->getAttributes()->setInt("id", static_cast<int64>(id));
        controller->notify(m);
    }
    // Needs an answer that has "points", so it must not be given an unavailable one. It is also
    // true for an empty list, so the number of points has to be checked separately.
    static bool allZero(const Json& c) {
        for (const Json& p : c["points"])
            for (const char* k : {"phaseL", "phaseR", "gdL", "gdR"})
                if (p[k].get<double>() != 0.0) return false;
        return true;
    }

    // Members are destroyed in reverse order, so the controller reference goes before the peer and
    // the context whose addresses the controller was given.
    host::HostContext context;
    test::RecordingConnection peer;
    IPtr<CorvaneEQController> controller;
    std::vector<std::uint64_t> tapIds;
};

// The requested count is limited to 16 to 1024 and its fraction is dropped: 8 gives 16, 4096 gives
// 1024, 100.9 gives 100. A missing argument or a string gives the default of 256.
TEST_F(PhaseCurveFunctionTest, PointCountsAndDisabledBands) {
    struct Case {
        Json args;
        std::size_t points;
    } const cases[] = {
        {Json::array(), 256},         {Json::array({8}), 16},      {Json::array({4096}), 1024},
        {Json::array({1e300}), 1024}, {Json::array({-1e300}), 16}, {Json::array({"64"}), 256},
        {Json::array({100.9}), 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.dump());
        const Json answer = curve(c.args);
        EXPECT_EQ(answer["available"], true);
        EXPECT_EQ(answer["points"].size(), c.points);
        EXPECT_TRUE(allZero(answer));
    }
    // No taps: 48 kHz.
    EXPECT_EQ(curve(Json::array())["sampleRate"], 48000.0);
    EXPECT_EQ(curve(Json::array())["linear"], false);
}

TEST_F(PhaseCurveFunctionTest, RateFromTheTapsAndZerosAboveIt) {
    // At 32 kHz the zeros start at 0.4995 * 32000 = 15984 Hz, the limit used in the loop below.
    ownTaps(32000.0);
    Values values;
    // One stereo shelf is enough to turn the phase at every grid point below that limit, so a zero
    // there would mean the point was not computed.
    putBand(values, 0, {kShapeHighShelf, 2000.0, 6.0, 0.7, 0, kChannelStereo});
    for (const auto& [id, v] : values) set(id, v);
    const Json answer = curve(Json::array({512}));
    EXPECT_EQ(answer["sampleRate"], 32000.0);
    for (const Json& p : answer["points"]) {
        const double f = p["freqHz"].get<double>();
        if (f >= 15984.0)
            EXPECT_EQ(p["phaseL"].get<double>(), 0.0) << f;
        else
            EXPECT_NE(p["phaseL"].get<double>(), 0.0) << f;
    }
}

TEST_F(PhaseCurveFunctionTest, LinearPhaseAnswersZeros) {
    Values values;
    putBand(values, 0, {kShapeBell, 1000.0, 9.0, 1.0, 0, kChannelStereo});
    for (const auto& [id, v] : values) set(id, v);
    // Shows that the band has a curve with the phase mode as it was, so the zeros after the switch
    // come from linear phase and not from a flat setting.
    EXPECT_FALSE(allZero(curve(Json::array())));
    set(kPhaseModeId, 1.0);
    const Json answer = curve(Json::array());
    EXPECT_EQ(answer["linear"], true);
    EXPECT_TRUE(allZero(answer));
}

TEST_F(PhaseCurveFunctionTest, AnotherInstanceIsDrawnAsItsOwnCurve) {
    EqInstanceDirectory* directory = EqInstanceDirectory::instance();
    ASSERT_NE(directory, nullptr);
    FakeOwner owner;
    const std::shared_ptr<EqInstanceDirectoryEntry> entry = directory->registerOwner(&owner);
    Values values;
    putBand(values, 3, {kShapeBell, 2000.0, -8.0, 2.0, 0, kChannelLeft});
    putBand(values, 7, {kShapeLowCut, 80.0, 0.0, 0.7, 3, kChannelSide});
    // The same values go to the directory entry and to this controller, so the curve asked for by
    // key must equal the controller's own, point for point.
    for (const auto& [id, v] : values) {
        entry->publishValue(id, v);
        set(id, v);
    }
    const Json key = entry->key();
    EXPECT_EQ(curve(Json::array({300, key})), curve(Json::array({300})));
    // Rules out that the two answers agree merely because both are flat.
    EXPECT_FALSE(allZero(curve(Json::array({300, key}))));

    // A key nobody registered, then two numbers that no 64-bit key can hold: the second is rounded
    // to 2^64 as a double, one past the largest key. The answer must be just the unavailable flag,
    // without falling back to the controller's own curve.
    for (const Json& none : {Json(key.get<std::uint64_t>() + 1000), Json(18446744073709551615.0), Json(1e300)}) {
        SCOPED_TRACE(none.dump());
        EXPECT_EQ(curve(Json::array({256, none})), Json({{"available", false}}));
    }
    // Once unregistered, a key that worked a moment ago is treated like an unknown one. This also
    // takes the entry out before the local owner it was registered with is destroyed.
    directory->unregister(entry);
    EXPECT_EQ(curve(Json::array({256, key})), Json({{"available", false}}));
}

}  // namespace
}  // namespace CorvaneEQ
