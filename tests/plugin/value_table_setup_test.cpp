#include "plugin/value_table_setup.h"

#include <cmath>

#include <gtest/gtest.h>

#include "feature/feature_registry.h"
#include "plugin/core_parameters.h"

namespace CorvaneEQ {
namespace {

TEST(ValueTableTest, CoreDefaultsOverTheRegistrysIds) {
    ValueTable table;
    const FeatureRegistry& registry = FeatureRegistry::instance();
    table.reset(valueTableIds(registry));
    EXPECT_EQ(table.size(), 555u + registry.params().size());
    EXPECT_FALSE(table.contains(3007));
    EXPECT_FALSE(table.contains(1000));
    storeCoreDefaults(table);
    for (const ParamDef& def : coreParameters())
        EXPECT_EQ(table.get(def.id), static_cast<float>(def.defaultNormalized)) << def.id;
    EXPECT_EQ(table.get(1004), 0.5f);
    EXPECT_EQ(table.get(2002), static_cast<float>(std::log(50.0) / std::log(1100.0)));
}

}  // namespace
}  // namespace CorvaneEQ
