// Values set on the edit controller: latency restarts, refused values, and
// the conversions a host asks for.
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

TEST_F(ControllerTest, LatencyRelevantParametersAskForARestartEveryTime) {
    struct Case {
        ParamID id;
        bool restarts;
    };
    const Case cases[] = {
        {1002, true},  {1003, true}, {1004, false}, {2000, false}, {3000, true},  {3016, true},
        {3017, false}, {3368, true}, {3374, false}, {7003, true},  {7000, false}, {7100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        for (int repeat = 0; repeat < 2; ++repeat) {  // also when the value does not change
            handler.clear();
            log.clear();
            EXPECT_EQ(controller->setParamNormalized(c.id, 1.0), kResultOk);
            EXPECT_EQ(restarts(), c.restarts ? 1 : 0);
            EXPECT_EQ(controller->getParamNormalized(c.id), 1.0);
            const std::string call = test::fmt(".parameterChanged(%g,%g)", c.id, 1.0);
            EXPECT_EQ(log, (Log{"alpha" + call, "beta" + call, "delta" + call}));
        }
    }
    // An id without a parameter changes nothing and reaches no part.
    handler.clear();
    log.clear();
    EXPECT_NE(controller->setParamNormalized(3007, 1.0), kResultOk);
    EXPECT_NE(controller->setParamNormalized(9999, 1.0), kResultOk);
    EXPECT_EQ(restarts(), 0);
    EXPECT_TRUE(log.empty());

    // Without a component handler there is nobody to ask.
    controller->setComponentHandler(nullptr);
    EXPECT_EQ(controller->setParamNormalized(1002, 0.0), kResultOk);
    EXPECT_EQ(controller->getParamNormalized(1002), 0.0);
}

TEST_F(ControllerTest, NonFiniteValuesChangeNothingAndReachNoPart) {
    for (ParamID id : {ParamID{1002}, ParamID{3016}, ParamID{7000}}) {
        ASSERT_EQ(controller->setParamNormalized(id, 0.25), kResultOk);
        for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
            SCOPED_TRACE(testing::Message() << id << " " << bad);
            handler.clear();
            log.clear();
            EXPECT_NE(controller->setParamNormalized(id, bad), kResultOk);
            EXPECT_EQ(controller->getParamNormalized(id), 0.25);
            EXPECT_EQ(restarts(), 0);
            EXPECT_TRUE(log.empty());
        }
    }
}

// What a host reads back as a normalised value stays in 0..1, and the
// SDK's empty unit list answers instead of throwing.
TEST_F(ControllerTest, HostConversionsAnswerInsideTheNormalisedRange) {
    struct TextCase {
        ParamID id;
        const char16_t* text;
        bool ok;
        double value;
    };
    const TextCase texts[] = {
        {2002, u"0.5", true, 0.5},  // a plain parameter's text is its normalised value
        {2002, u"5", true, 1.0},         {2002, u"-3", true, 0.0},    {2002, u"nan", false, -1.0},
        {1004, u"12", true, 0.75},       {1004, u"nan", false, -1.0}, {2001, u"Allpass", true, 1.0},
        {2001, u"Nothing", false, -1.0},
    };
    for (const TextCase& c : texts) {
        SCOPED_TRACE(testing::Message() << c.id << " " << vst3::utf16ToUtf8(c.text));
        std::u16string text(c.text);
        ParamValue value = -1.0;
        EXPECT_EQ(controller->getParamValueByString(c.id, text.data(), value) == kResultOk, c.ok);
        EXPECT_EQ(value, c.value);
    }

    struct PlainCase {
        ParamID id;
        double plain;
        double normalized;
    };
    const PlainCase plains[] = {
        {1004, 12.0, 0.75}, {1004, 48.0, 1.0}, {1004, -100.0, 0.0}, {1004, std::nan(""), 0.0}, {2001, 20.0, 1.0},
    };
    for (const PlainCase& c : plains) {
        SCOPED_TRACE(testing::Message() << c.id << " " << c.plain);
        EXPECT_EQ(controller->plainParamToNormalized(c.id, c.plain), c.normalized);
    }

    UnitInfo unit{};
    EXPECT_EQ(controller->getUnitCount(), 0);
    for (int32 index : {0, 1, -1}) EXPECT_EQ(controller->getUnitInfo(index, unit), kResultFalse);
}

// A host's value field takes back the text it showed: every parameter, of
// every kind (plain, range, list, toggle), at both ends and halfway.
TEST_F(ControllerTest, EveryShownTextParsesBackToWhatItShowed) {
    for (int32 index = 0; index < controller->getParameterCount(); ++index) {
        ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(index, info), kResultOk);
        for (double shown : {0.0, 0.5, 1.0}) {
            String128 text{};
            ASSERT_EQ(controller->getParamStringByValue(info.id, shown, text), kResultOk);
            SCOPED_TRACE(testing::Message() << info.id << " " << shown << " " << vst3::utf16ToUtf8(text));
            ParamValue parsed = -1.0;
            ASSERT_EQ(controller->getParamValueByString(info.id, text, parsed), kResultOk);
            String128 again{};
            ASSERT_EQ(controller->getParamStringByValue(info.id, parsed, again), kResultOk);
            EXPECT_EQ(vst3::utf16ToUtf8(again), vst3::utf16ToUtf8(text));
            // A list or a toggle names an entry, which is one value; continuous
            // parameters show these three values exactly.
            if (info.stepCount == 0) {
                EXPECT_NEAR(parsed, shown, 1e-9);
            }
        }
    }
}

}  // namespace
}  // namespace CorvaneEQ
