// The edit controller mirrors a processor state into its parameters and
// hands the feature parts the bytes their processor parts wrote.
#include "plugin/controller.h"

#include <cmath>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "feature/byte_codec.h"
#include "feature/processor_feature_host.h"
#include "host/host_context.h"
#include "host/plugin_instance.h"
#include "plugin/controller_services.h"
#include "plugin/core_parameters.h"
#include "plugin/message_ids.h"
#include "plugin/processor.h"
#include "plugin/processor_state.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstchannelcontextinfo.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/fake_features.h"
#include "tests/support/faulty_stream.h"
#include "tests/support/recording_connection.h"
#include "vst3/string_convert.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ {
namespace {

// A processor state with the given core values and the fake processor
// parts' chunks; `featureValue` gives the saved feature values.
Bytes processorState(std::int32_t version, const std::function<float(ParamId)>& coreValue,
                     const FeatureRegistry& registry, const std::function<float(std::uint32_t)>& featureValue,
                     Log& log) {
    // The order is magic, version, the core values, then the chunk container. No ids are written,
    // so a value is known only by its place in the version's layout.
    ByteWriter writer;
    writer.writeU32(kProcessorStateMagic);
    writer.writeU32(static_cast<std::uint32_t>(version));
    for (ParamId id : processorStateLayout(version)) writer.writeF32(coreValue(id));
    // Versions without chunks never call featureValue, so a caller may pass an empty function for
    // them; calling an empty one would throw.
    if (processorStateHasFeatureChunks(version)) {
        test::FakeProcessorServices services;
        ProcessorFeatureHost processorParts(registry);
        processorParts.createProcessorParts(services);
        FeatureChunkContainer chunks;
        processorParts.writeComponentChunks(chunks, featureValue);
        writer.writeBytes(writeFeatureChunkContainer(chunks));
    }
    Bytes bytes = writer.take();
    // Emptying the log here lets a test count just the calls made after the state was built, also
    // when it builds one in each round of a loop.
    log.clear();
    return bytes;
}

// NaN fails both comparisons and comes back as NaN, so callers test for a finite value first.
double clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

// Twenty rounds of random states, with out-of-range values, NaN and the exact ends mixed in, check
// that a stored value reaches its parameter clamped. The seed is fixed, so a failing round can be
// repeated.
TEST_F(ControllerTest, MirrorSetsEveryParameterToTheClampedStoredValue) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> spread(-0.5f, 1.5f);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::map<ParamId, float> values;
        // A value is drawn on the first request for an id and then remembered, so the expectations
        // below see the number that went into the state. The lambda captures by reference, so the
        // copies made for std::function share the same map.
        auto value = [&](ParamId id) {
            auto it = values.find(id);
            if (it != values.end()) return it->second;
            float v = spread(random);
            if (random() % 10 == 0) v = std::nanf("");
            if (random() % 10 == 0) v = random() % 2 != 0 ? 0.0f : 1.0f;
            return values[id] = v;
        };
        // Taken before the load, because a refused core value and an unsaved feature parameter
        // must both still have their earlier value afterwards.
        std::map<ParamId, double> before;
        for (int32 i = 0; i < controller->getParameterCount(); ++i) {
            ParameterInfo info{};
            controller->getParameterInfo(i, info);
            before[info.id] = controller->getParamNormalized(info.id);
        }
        const Bytes state = processorState(8, value, *registry, value, log);
        handler.clear();
        ASSERT_EQ(loadComponentState(state), kResultOk);

        int expectedRestarts = 1;  // alpha's latency-relevant 7003 always gets a value
        // Restarts are counted per stored value, not per load. A finite value for 1002, 1003 or an
        // id such as 3000 or 3016 adds one, even if it equals the present value, and NaN adds
        // none.
        for (ParamId id : processorStateLayout(8))
            if (std::isfinite(value(id)) && (id == 1002 || id == 1003 || (id >= 3000 && (id - 3000) % 16 == 0)))
                ++expectedRestarts;
        EXPECT_EQ(restarts(), expectedRestarts);

        for (const auto& [id, was] : before) {
            SCOPED_TRACE(id);
            const float v = value(id);
            const ParamDef* feature = registry->findParam(id);
            // Starting from the earlier value covers the unsaved feature parameter, which neither
            // branch below changes. NaN is treated in two ways: a core parameter keeps what it
            // had, while a saved feature parameter falls back to its default. A stored 1.3 becomes
            // 1 in both.
            double expected = was;
            if (feature == nullptr)  // a core value the processor refuses keeps its value on both sides
                expected = std::isfinite(v) ? clamp01(v) : was;
            else if (!feature->notSaved)
                expected = std::isfinite(v) ? clamp01(v) : effectiveDefault(*feature);
            EXPECT_EQ(controller->getParamNormalized(id), expected);
        }
        // Each part reads exactly what its processor part wrote.
        EXPECT_EQ(std::count(log.begin(), log.end(), "alpha.readComponentState(v3:161;162;)"), 1);
        // beta wrote a chunk with no bytes and still gets a read call; delta has no chunk and is
        // told the state's version instead.
        EXPECT_EQ(std::count(log.begin(), log.end(), "beta.readComponentState(v1:)"), 1);
        EXPECT_EQ(std::count(log.begin(), log.end(), "delta.componentStateMissing(8)"), 1);
    }
}

// Setting 0.875 first makes the outcomes distinct: 0.25 was loaded, 0.875 was left alone, and a
// saved feature parameter must show its default. Both numbers are exact in a float, so the
// comparisons need no tolerance.
TEST_F(ControllerTest, OlderStatesSetTheirValuesAndTheFeaturesTheirDefaults) {
    // Every parameter away from its default first.
    for (int32 i = 0; i < controller->getParameterCount(); ++i) {
        ParameterInfo info{};
        controller->getParameterInfo(i, info);
        controller->setParamNormalized(info.id, 0.875);
    }
    const Bytes state = processorState(
        1, [](ParamId) { return 0.25f; }, *registry, {}, log);
    ASSERT_EQ(loadComponentState(state), kResultOk);
    const auto& v1 = processorStateLayout(1);
    for (int32 i = 0; i < controller->getParameterCount(); ++i) {
        ParameterInfo info{};
        controller->getParameterInfo(i, info);
        SCOPED_TRACE(info.id);
        const ParamDef* feature = registry->findParam(info.id);
        if (feature == nullptr)
            EXPECT_EQ(controller->getParamNormalized(info.id),
                      std::find(v1.begin(), v1.end(), info.id) != v1.end() ? 0.25 : 0.875);
        else if (feature->notSaved)
            EXPECT_EQ(controller->getParamNormalized(info.id), 0.875);
        else
            EXPECT_EQ(controller->getParamNormalized(info.id), effectiveDefault(*feature));
    }
    // Setting the parameters also logs parameterChanged calls, which are dropped here so that the
    // order of the state calls can be compared as a whole.
    Log stateCalls;
    std::copy_if(log.begin(), log.end(), std::back_inserter(stateCalls),
                 [](const std::string& call) { return call.find("parameterChanged") == std::string::npos; });
    EXPECT_EQ(stateCalls, (Log{"alpha.componentStateMissing(1)", "beta.componentStateMissing(1)",
                               "delta.componentStateMissing(1)"}));
}

TEST_F(ControllerTest, ForeignProcessorStatesAreRefusedAndChangeNothing) {
    // The refused state below carries 1.5 as its first value, so a parameter resting at 0 would
    // reveal a partial load.
    controller->setParamNormalized(1002, 0.0);
    const Bytes some = bytesOf({0x3FC00000, 0x3F800000});  // 1.5 and 1.0
    struct Case {
        const char* what;
        Bytes bytes;
    };
    const Case cases[] = {
        {"controller magic", bytesOf({0x43455147, 8}, some)},
        {"no version", bytesOf({0x43455131})},
        {"empty", Bytes{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        EXPECT_EQ(loadComponentState(c.bytes), kResultFalse);
        EXPECT_EQ(controller->getParamNormalized(1002), 0.0);
        // An empty log shows that the parts are not even told of a missing state when the whole
        // state is refused.
        EXPECT_TRUE(log.empty());
    }
    EXPECT_EQ(controller->setComponentState(nullptr), kResultFalse);

    // 1.5 stored for "Phase Mode" clamps to 1 in the parameter.
    EXPECT_EQ(loadComponentState(bytesOf({0x43455131, 7}, some)), kResultOk);
    // The stream ends after two values, yet the load succeeds and applies the ones it found.
    EXPECT_EQ(controller->getParamNormalized(1002), 1.0);
    EXPECT_EQ(controller->getParamNormalized(1003), 1.0);
}

}  // namespace
}  // namespace CorvaneEQ
