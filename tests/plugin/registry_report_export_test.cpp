// The report export of the built module, read the way a tool reads it.
#include <string>

#include <gtest/gtest.h>

#include "feature/feature_registry.h"
#include "host/module_loader.h"
#include "tests/support/test_paths.h"

namespace CorvaneEQ {
namespace {

TEST(RegistryReportExportTest, ModuleExportGivesTheRegistryReport) {
    host::LoadedModule module;
    std::string error;
    ASSERT_TRUE(module.load(test::bundleDir(), &error)) << error;
    auto reportFn = reinterpret_cast<const char* (*)()>(module.symbol("CorvaneEQ_FeatureRegistryReport"));
    ASSERT_NE(reportFn, nullptr);

    const char* first = reportFn();
    ASSERT_NE(first, nullptr);
    const std::string text = first;
    // The module's registry holds the same features as the one linked here.
    EXPECT_EQ(text, FeatureRegistry::instance().report());
    EXPECT_EQ(text.rfind("features 12, ", 0), 0u);
    EXPECT_EQ(std::string(reportFn()), text);  // regenerated, same text
}

}  // namespace
}  // namespace CorvaneEQ
