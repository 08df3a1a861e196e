// The parameters a host sees: the real module's controller, created and
// initialised through the test host, and the processor's value table
// after initialisation.
#include <gtest/gtest.h>

#include "feature/feature_registry.h"
#include "host/module_loader.h"
#include "host/plugin_instance.h"
#include "plugin/core_parameters.h"
#include "plugin/processor.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "tests/support/processor_test_view.h"
#include "tests/support/test_paths.h"
#include "vst3/string_convert.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ {
namespace {

// A step count is one less than the number of choices, so 24 entries give 23, and 0 marks a
// continuous parameter. The size is cast before the subtraction, so an empty list gives -1 and
// does not wrap around.
int expectedSteps(const ParamDef& def) {
    switch (def.kind) {
        case ParamKind::List: return static_cast<int>(def.entries.size()) - 1;
        case ParamKind::Toggle: return 1;
        default: return 0;
    }
}

// Runs against the built bundle, not a controller made in the test. The ASSERTs guard the steps
// that later lines rely on: without a loaded module or a created instance there is no controller
// to ask.
TEST(ControllerParametersTest, HostSeesCoreThenFeatureParametersInCreationOrder) {
    host::LoadedModule module;
    // Declared after the module so that it is destroyed first, while the module it was created
    // from still exists.
    host::PluginInstance instance;
    std::string error;
    ASSERT_TRUE(module.load(test::bundleDir(), &error)) << error;
    ASSERT_TRUE(instance.create(module.factory(), &error)) << error;
    IEditController* controller = instance.controller();

    const std::vector<ParamDef>& features = FeatureRegistry::instance().params();
    // Core definitions come first and features follow, so the host's index i must match entry i of
    // this list.
    std::vector<ParamDef> all = coreParameters();
    all.insert(all.end(), features.begin(), features.end());
    // The literal 555 makes an added or dropped core parameter fail here, before the loop uses the
    // host's indices on the expected list.
    ASSERT_EQ(controller->getParameterCount(), static_cast<int32>(555 + features.size()));

    for (int32 i = 0; i < controller->getParameterCount(); ++i) {
        const ParamDef& def = all[static_cast<std::size_t>(i)];
        SCOPED_TRACE(def.title);
        ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(i, info), kResultOk);
        EXPECT_EQ(info.id, def.id);
        EXPECT_EQ(vst3::utf16BufferToUtf8(info.title, 128), def.title);
        EXPECT_EQ(vst3::utf16BufferToUtf8(info.units, 128), def.units);
        EXPECT_EQ(info.stepCount, expectedSteps(def));
        EXPECT_EQ(info.defaultNormalizedValue, def.defaultNormalized);
        // The host handed the controller the fresh processor's state, whose
        // values are 32-bit floats.
        EXPECT_EQ(controller->getParamNormalized(def.id),
                  static_cast<double>(static_cast<float>(def.defaultNormalized)));
        EXPECT_EQ(info.flags & ParameterInfo::kCanAutomate, def.canAutomate ? ParameterInfo::kCanAutomate : 0);
        EXPECT_EQ((info.flags & ParameterInfo::kIsList) != 0, def.kind == ParamKind::List);
        EXPECT_EQ(info.unitId, kRootUnitId);
    }
    ParameterInfo info{};
    // Indices run from 0 to the count minus one, so both the count itself and -1 must be refused.
    EXPECT_NE(controller->getParameterInfo(controller->getParameterCount(), info), kResultOk);
    EXPECT_NE(controller->getParameterInfo(-1, info), kResultOk);

    // Value texts come from the parameter objects.
    String128 text{};
    ASSERT_EQ(controller->getParamStringByValue(2001, 1.0, text), kResultOk);
    EXPECT_EQ(vst3::utf16BufferToUtf8(text, 128), "Allpass");
    EXPECT_DOUBLE_EQ(controller->normalizedParamToPlain(1004, 0.25), -12.0);
}

TEST(ControllerParametersTest, ProcessorTableHoldsEveryDefaultAfterInitialisation) {
    host::HostContext context;
    // The false takes over the reference that new already holds; adding another would keep the
    // processor from being freed.
    IPtr<CorvaneEQProcessor> processor(new CorvaneEQProcessor, false);
    ASSERT_EQ(processor->initialize(&context), kResultOk);
    const ValueTable& table = ProcessorTestView::valueTable(*processor);
    const FeatureRegistry& registry = FeatureRegistry::instance();
    EXPECT_EQ(table.size(), 555u + registry.params().size());
    // The size check above only counts entries, so this confirms that an id without a parameter is
    // left out.
    EXPECT_FALSE(table.contains(3007));
    for (const ParamDef& def : coreParameters())
        EXPECT_EQ(table.get(def.id), static_cast<float>(def.defaultNormalized));
    for (const ParamDef& def : registry.params())
        EXPECT_EQ(table.get(def.id), static_cast<float>(def.defaultNormalized));
    // Pairs with initialize and runs while the context, declared earlier, is still alive.
    processor->terminate();
}

}  // namespace
}  // namespace CorvaneEQ
