/*
 * Checks how the processor's value table gets its ids and its first values. valueTableIds()
 * collects the ids, reset() lays out the table for them, and the defaults are stored afterwards.
 * The first test stores the core defaults alone; the second also stores the features' defaults and
 * hands them to the processor parts, which must exist by then.
 */
#include "plugin/value_table_setup.h"

#include <cmath>
#include <map>
#include <memory>

#include <gtest/gtest.h>

#include "feature/feature_registry.h"
#include "feature/processor_feature_host.h"
#include "plugin/core_parameters.h"
#include "tests/support/fake_features.h"

namespace CorvaneEQ {
namespace {

TEST(ValueTableTest, CoreDefaultsOverTheRegistrysIds) {
    ValueTable table;
    const FeatureRegistry& registry = FeatureRegistry::instance();
    table.reset(valueTableIds(registry));
    // 555 core values plus one entry for each parameter the features registered.
    EXPECT_EQ(table.size(), 555u + registry.params().size());
    EXPECT_FALSE(table.contains(3007));
    EXPECT_FALSE(table.contains(1000));
    storeCoreDefaults(table);
    for (const ParamDef& def : coreParameters())
        EXPECT_EQ(table.get(def.id), static_cast<float>(def.defaultNormalized)) << def.id;
    EXPECT_EQ(table.get(1004), 0.5f);
    // A default on a logarithmic scale, about 0.5586.
    EXPECT_EQ(table.get(2002), static_cast<float>(std::log(50.0) / std::log(1100.0)));
}

TEST(ValueTableTest, DefaultParametersSeedTheTableAndReachTheParts) {
    test::Log log;
    const std::unique_ptr<FeatureRegistry> registry = test::makeFakeRegistry(log);
    test::FakeProcessorServices services;
    auto host = std::make_unique<ProcessorFeatureHost>(*registry);
    host->createProcessorParts(services);
    // Creating the parts may log too; clearing here leaves only the calls made by
    // setDefaultParameters.
    log.clear();
    ValueTable table;
    table.reset(valueTableIds(*registry));
    EXPECT_EQ(table.size(), 555u + 7u);
    setDefaultParameters(table, *host);

    // Normalised defaults, not legacy ones.
    const std::map<std::uint32_t, float> expected = {{7000, 0.25f}, {7001, 1.0f}, {7002, 0.5f}, {7003, 0.75f},
                                                     {7004, 0.5f},  {7100, 0.0f}, {7200, 0.75f}};
    for (const auto& [id, value] : expected) EXPECT_EQ(table.get(id), value) << id;
    for (const ParamDef& def : coreParameters())
        EXPECT_EQ(table.get(def.id), static_cast<float>(def.defaultNormalized));
    // Six calls for seven values: 7200 is stored in the table but reaches no part.
    EXPECT_EQ(log, (test::Log{"alpha.parameterChanged(7000,0.25)", "alpha.parameterChanged(7001,1)",
                              "alpha.parameterChanged(7002,0.5)", "alpha.parameterChanged(7003,0.75)",
                              "alpha.parameterChanged(7004,0.5)", "beta.parameterChanged(7100,0)"}));
}

}  // namespace
}  // namespace CorvaneEQ
