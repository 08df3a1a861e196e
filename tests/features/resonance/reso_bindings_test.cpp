// "resoGetReduction": which instance's meter a call reads, and how the
// answer shows it.
#include <gtest/gtest.h>

#include <memory>

#include "feature/controller_services.h"
#include "features/resonance/reduction_meter.h"
#include "features/resonance/reso_controller_part.h"
#include "features/resonance/reso_processor_part.h"
#include "plugin/processor.h"
#include "tests/support/fake_features.h"
#include "tests/support/in_process_plugin.h"
#include "tests/support/processor_test_view.h"

namespace CorvaneEQ::Reso {
namespace {

using json = nlohmann::json;

// The registry is one for the whole process, so each test adds its two meters and takes them out
// again.
class ResoBindingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Bin 5 differs between the meters, 3.14159 against 1.0, so its value in an answer tells
        // which one was read.
        own->active.store(true);
        own->sampleRate.store(44100.0);
        own->reductionDb[5].store(3.14159f);
        other->active.store(true);
        other->reductionDb[5].store(1.0f);
        registry.add(kOwnId, own);
        registry.add(kOtherId, other);
        services.id = kOwnId;
    }
    // A test may already have removed its own id; removing it again has to be harmless.
    void TearDown() override {
        registry.remove(kOwnId);
        registry.remove(kOtherId);
    }

    static constexpr std::uint64_t kOwnId = 700001, kOtherId = 700002;
    ReductionMeterRegistry& registry = ReductionMeterRegistry::instance();
    std::shared_ptr<ReductionMeter> own = std::make_shared<ReductionMeter>();
    std::shared_ptr<ReductionMeter> other = std::make_shared<ReductionMeter>();
    // Order matters: members are initialised as declared, the part needs the services, and the
    // bindings come from the part.
    test::FakeControllerServices services;
    ControllerPart part{services};
    ResoBindings& bindings = part.resoBindings();
};

TEST_F(ResoBindingsTest, TheArgumentsPickTheInstance) {
    // Arguments that name no instance, such as 0, a negative number or a string, fall back to the
    // services' id. A positive number without a meter does not fall back: it is unavailable. The
    // expected 3.1399998664855957 is 3.14159 reduced to two decimals in float arithmetic, the
    // float just below 3.14, and is compared exactly.
    struct Case {
        const char* what;
        json params;
        double db5;  // -1: unavailable
    } const cases[] = {
        {"no arguments", json::array(), 3.1399998664855957},
        {"0", json::parse("[0]"), 3.1399998664855957},
        {"a negative id", json::parse("[-3]"), 3.1399998664855957},
        {"a string", json::parse(R"(["700002"])"), 3.1399998664855957},
        {"another instance, fraction dropped", json::parse("[700002.7]"), 1.0},
        {"another instance as an unsigned", json::parse("[700002]"), 1.0},
        {"an id beyond 2^64", json::parse("[1e300]"), -1.0},
        {"an id no meter has", json::parse("[5e9]"), -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const json answer = bindings.resoGetReduction(c.params);
        if (c.db5 < 0.0) {
            EXPECT_EQ(answer.dump(), R"({"available":false})");
            continue;
        }
        ASSERT_TRUE(answer["available"].get<bool>());
        // One value per bin from 0 Hz to Nyquist: 1024 / 2 + 1.
        ASSERT_EQ(answer["db"].size(), 513u);
        EXPECT_EQ(answer["db"][5].get<double>(), c.db5);
    }
}

TEST_F(ResoBindingsTest, TheAnswersShape) {
    const json answer = bindings.resoGetReduction(json::array());
    // The JSON library sorts keys, so the start of the text is fixed. Its last characters show
    // that a zero is written as 0.0, not as an integer.
    EXPECT_EQ(answer.dump().substr(0, 40), R"({"active":true,"available":true,"db":[0.)");
    EXPECT_EQ(answer["fftSize"], 1024);
    EXPECT_TRUE(answer["fftSize"].is_number_integer());
    EXPECT_EQ(answer["sampleRate"].get<double>(), 44100.0);
    EXPECT_TRUE(answer["sampleRate"].is_number_float());

    // An inactive meter is still available: the reduction list is empty, but size and rate remain.
    own->active.store(false);
    EXPECT_EQ(bindings.resoGetReduction(json::array()).dump(),
              R"({"active":false,"available":true,"db":[],"fftSize":1024,"sampleRate":44100.0})");
    // Before the processor's id arrived, and after its meter went.
    services.id = 0;
    EXPECT_EQ(bindings.resoGetReduction(json::array()).dump(), R"({"available":false})");
    services.id = kOwnId;
    // `own` still holds the meter here, so it is the missing registry entry that makes it
    // unavailable.
    registry.remove(kOwnId);
    EXPECT_EQ(bindings.resoGetReduction(json::array()).dump(), R"({"available":false})");
}

TEST(ResoMeterOfAProcessorTest, FollowsTheProcessorAcrossReinitialisationAndGoesWithIt) {
    // Held by pointer so that the plugin can be destroyed before the last check.
    auto plugin = std::make_unique<test::InProcessPlugin>();
    ASSERT_TRUE(plugin->create());
    ASSERT_EQ(plugin->instance.setupProcessing(48000.0, 512), Steinberg::kResultOk);
    CorvaneEQProcessor& processor = *plugin->processor;
    const std::uint64_t first = ProcessorTestView::instanceId(processor);
    auto* part = dynamic_cast<ProcessorPart*>(processor.featureHost().findProcessorPart("resonance"));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(ReductionMeterRegistry::instance().find(first), part->meter());

    // Initialising again gives the processor a new id. The old one must lead nowhere, while the
    // new one finds the meter of the same part, which outlives the cycle.
    ASSERT_EQ(processor.terminate(), Steinberg::kResultOk);
    ASSERT_EQ(processor.initialize(&plugin->instance.hostContext()), Steinberg::kResultOk);
    ASSERT_EQ(plugin->instance.setupProcessing(48000.0, 512), Steinberg::kResultOk);
    const std::uint64_t second = ProcessorTestView::instanceId(processor);
    ASSERT_NE(second, first);
    EXPECT_FALSE(ReductionMeterRegistry::instance().find(first));
    EXPECT_EQ(ReductionMeterRegistry::instance().find(second), part->meter());

    // From here `processor` and `part` dangle; only the copied id may still be used.
    plugin.reset();
    EXPECT_FALSE(ReductionMeterRegistry::instance().find(second));
}

}  // namespace
}  // namespace CorvaneEQ::Reso
