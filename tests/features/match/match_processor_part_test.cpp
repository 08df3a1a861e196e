// Curve match's processor part on a path without a processor: latency,
// the kernel prepare builds, the builder's hand-over, messages and state.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "features/match/match_curve_block.h"
#include "features/match/match_message.h"
#include "features/match/match_processor_part.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "tests/support/fake_path_services.h"

namespace CorvaneEQ::Match {
namespace {

using Steinberg::IPtr;
using Steinberg::Vst::HostMessage;

MatchCurves tilt() {
    MatchCurves c;
    c.hasRef = c.hasCur = true;
    for (std::size_t j = 0; j < kGridPoints; ++j) c.ref[j] = static_cast<float>(3.0 * static_cast<double>(j) / 24.0);
    return c;
}

IPtr<HostMessage> curvesMessage(const Bytes* bytes, const char* id = kMatchCurvesMessage) {
    IPtr<HostMessage> message(new HostMessage, false);
    message->setMessageID(id);
    if (bytes != nullptr)
        message->getAttributes()->setBinary(kMatchCurvesAttribute, bytes->data(),
                                            static_cast<Steinberg::uint32>(bytes->size()));
    else
        message->getAttributes()->setInt(kMatchCurvesAttribute, 5);  // "data" of another type
    return message;
}

Bytes blockOf(const MatchCurves& c) {
    ByteWriter writer;
    writeMatchCurveBlock(c, writer);
    return writer.take();
}

// Runs `samples` through the part in blocks of `block`, an impulse first.
std::vector<double> impulseResponse(ProcessorPart& part, std::size_t samples, int block = 256) {
    std::vector<double> out(samples);
    BlockContext context;
    context.numSamples = block;
    for (std::size_t n = 0; n < samples; ++n) {
        if (n % static_cast<std::size_t>(block) == 0) part.beginBlock(context);
        double left = n == 0 ? 1.0 : 0.0;
        double right = left;
        part.processSample(kStageAfterBands, left, right,
                           static_cast<std::int32_t>(n % static_cast<std::size_t>(block)));
        EXPECT_EQ(left, right);
        out[n] = left;
    }
    return out;
}

// Waits for the builder to have built what the part now asks for.
void waitForBuild(const ProcessorPart& part) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (part.lastBuiltHash() != signatureHash(part.currentSignature()) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(part.lastBuiltHash(), signatureHash(part.currentSignature()));
}

TEST(MatchProcessorPartTest, LatencyFollowsTheRateWhileOn) {
    test::FakePathServices services;
    ProcessorPart part(services);
    EXPECT_EQ(part.stageMask(), 2u);
    part.parameterChanged(kMatchCurveId, 1.0f);
    EXPECT_EQ(part.latencySamples(), 8704);  // before prepare: the construction rate's length
    const std::pair<double, int> cases[] = {
        {44100.0, 8704},
        {50000.0, 8704},
        {96000.0, 16896},
        {192000.0, 33280},
        // Rates that are no rates count as 48 kHz.
        {0.0, 8704},
        {-96000.0, 8704},
        {std::numeric_limits<double>::quiet_NaN(), 8704},
        {std::numeric_limits<double>::infinity(), 8704},
    };
    for (auto [rate, latency] : cases) {
        part.prepare(rate, 512);
        EXPECT_EQ(part.latencySamples(), latency) << rate;
        EXPECT_EQ(part.currentSignature().sampleRate, std::isfinite(rate) && rate > 0 ? rate : 48000.0);
    }
    part.parameterChanged(kMatchCurveId, 0.49f);
    EXPECT_EQ(part.latencySamples(), 0);
}

TEST(MatchProcessorPartTest, OffPassesSamplesUnchanged) {
    test::FakePathServices services;
    ProcessorPart part(services);
    part.setCurves(tilt());
    part.prepare(48000.0, 512);
    BlockContext context;
    part.beginBlock(context);
    for (double x : {0.3, -1e-310, 7.0, std::numeric_limits<double>::quiet_NaN()}) {
        double left = x;
        double right = -x;
        part.processSample(kStageAfterBands, left, right, 0);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(left), std::bit_cast<std::uint64_t>(x));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(right), std::bit_cast<std::uint64_t>(-x));
    }
}

// No curves, or an LFE lane with curves: prepare's kernel is a unit
// impulse at N/2, played at once with no fade, so the part is a delay.
TEST(MatchProcessorPartTest, FlatCorrectionIsAPureDelay) {
    for (const bool lfe : {false, true}) {
        test::FakePathServices services;
        services.lfe = lfe;
        ProcessorPart part(services);
        if (lfe) part.setCurves(tilt());
        part.parameterChanged(kMatchCurveId, 1.0f);
        part.prepare(44100.0, 512);
        const std::vector<double> out = impulseResponse(part, 9000);
        for (std::size_t n = 0; n < out.size(); ++n)
            ASSERT_NEAR(out[n], n == 8704 ? 1.0 : 0.0, 1e-12) << lfe << " " << n;
    }
}

TEST(MatchProcessorPartTest, NewCurvesReachTheAudioThroughTheBuilder) {
    test::FakePathServices services;
    ProcessorPart part(services);
    part.parameterChanged(kMatchCurveId, 1.0f);
    part.prepare(48000.0, 512);
    const std::uint64_t flat = part.lastBuiltHash();
    part.setCurves(tilt());
    waitForBuild(part);
    EXPECT_NE(part.lastBuiltHash(), flat);
    // The first block takes the new kernel and fades in from silence (the
    // reset that switching on makes); after the fade the response is the
    // tilt's, so it is no longer a bare impulse at 8704.
    const std::vector<double> out = impulseResponse(part, 9216);
    EXPECT_GT(std::fabs(out[8704]), 0.1);
    EXPECT_GT(std::fabs(out[8703]), 1e-4);
}

TEST(MatchProcessorPartTest, MessagesCarryCurvesAndBadOnesChangeNothing) {
    test::FakePathServices services;
    ProcessorPart part(services);
    const Bytes good = blockOf(tilt());
    EXPECT_FALSE(part.notify(curvesMessage(&good, "CorvaneEQ.Other")));
    EXPECT_EQ(part.curves(), MatchCurves{});
    EXPECT_TRUE(part.notify(curvesMessage(&good)));
    EXPECT_EQ(part.curves(), tilt());

    const Bytes truncated(good.begin(), good.end() - 1);
    Bytes oneValueInfinite = good;
    oneValueInfinite[14 + 4 * 7 + 3] = 0x7f;
    oneValueInfinite[14 + 4 * 7 + 2] = 0x80;
    oneValueInfinite[14 + 4 * 7 + 1] = 0;
    oneValueInfinite[14 + 4 * 7] = 0;
    // (The SDK's host attribute cannot hold an empty binary without leaking
    // it, so "data" of another type stands for one that cannot be read.)
    for (const Bytes* bad : {static_cast<const Bytes*>(&truncated), static_cast<const Bytes*>(&oneValueInfinite),
                             static_cast<const Bytes*>(nullptr)}) {
        EXPECT_TRUE(part.notify(curvesMessage(bad)));
        EXPECT_EQ(part.curves(), tilt());
    }
}

TEST(MatchProcessorPartTest, StateCarriesTheBlockAndBadStateClears) {
    test::FakePathServices services;
    ProcessorPart part(services);
    part.setCurves(tilt());
    ByteWriter writer;
    part.writeComponentState(writer);
    EXPECT_EQ(writer.bytes(), blockOf(tilt()));

    ProcessorPart other(services);
    ByteReader reader(writer.bytes());
    other.readComponentState(reader, 1);
    EXPECT_EQ(other.curves(), tilt());

    Bytes bad = writer.bytes();
    bad[0] = 1;  // point count 1
    ByteReader badReader(bad);
    other.readComponentState(badReader, 1);
    EXPECT_EQ(other.curves(), MatchCurves{});

    part.componentStateMissing(3);
    EXPECT_EQ(part.curves(), MatchCurves{});
}

TEST(MatchProcessorPartTest, DeclaresItsThreeParameters) {
    ParamList params;
    declareMatchParams(params);
    ASSERT_EQ(params.size(), 3u);
    EXPECT_EQ(params[0].id, 1150u);
    EXPECT_EQ(params[0].title, "Match Curve");
    EXPECT_EQ(params[0].kind, ParamKind::Toggle);
    EXPECT_TRUE(params[0].latencyRelevant);
    EXPECT_EQ(params[0].defaultNormalized, 0.0);
    EXPECT_EQ(params[1].title, "Match Amount");
    EXPECT_EQ(params[1].units, "%");
    EXPECT_EQ(params[1].kind, ParamKind::Range);
    EXPECT_EQ(params[1].precision, 0);
    EXPECT_EQ(params[1].defaultNormalized, 1.0);
    EXPECT_FALSE(params[1].latencyRelevant);
    EXPECT_EQ(params[2].title, "Match Smoothing");
    EXPECT_EQ(params[2].entries,
              (std::vector<std::string>{"1 oct", "1/2 oct", "1/3 oct", "1/6 oct", "1/12 oct", "1/24 oct"}));
    EXPECT_DOUBLE_EQ(params[2].defaultNormalized, 0.4);
}

}  // namespace
}  // namespace CorvaneEQ::Match
