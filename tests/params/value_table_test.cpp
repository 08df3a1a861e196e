#include "params/value_table.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

namespace CorvaneEQ {
namespace {

TEST(ValueTableTest, FixedIdSetFiniteValuesOnly) {
    ValueTable table;
    EXPECT_EQ(table.get(1002), 0.0f);  // empty table: every id reads 0
    EXPECT_FALSE(table.set(1002, 0.5f));

    // Dense and sparse ids, duplicates, id 0 and the largest id.
    table.reset({2000, 7, 1002, 0, 2000, 70000, 0xFFFFFFFFu, 65535, 65536});
    EXPECT_EQ(table.ids(), (std::vector<ParamId>{0, 7, 1002, 2000, 65535, 65536, 70000, 0xFFFFFFFFu}));
    struct Case {
        ParamId id;
        float value;
        bool stored;
        float reads;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {0, 0.25f, true, 0.25f},         {7, 1.0f, true, 1.0f},
        {1002, 1.5f, true, 1.5f},  // finite values stay as they are
        {2000, -0.5f, true, -0.5f},      {65535, 0.125f, true, 0.125f},
        {65536, 0.375f, true, 0.375f},   {70000, 0.75f, true, 0.75f},
        {0xFFFFFFFFu, 0.5f, true, 0.5f}, {3007, 0.5f, false, 0.0f},  // no entry
        {69999, 0.5f, false, 0.0f},      {1001, 0.5f, false, 0.0f},
        {7, std::nanf(""), false, 1.0f}, {7, inf, false, 1.0f},  // non-finite refused
        {7, -inf, false, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(table.set(c.id, c.value), c.stored);
        EXPECT_EQ(table.get(c.id), c.reads);
        EXPECT_EQ(table.contains(c.id), c.stored || c.reads != 0.0f);
    }
    EXPECT_EQ(table.size(), 8u);
    table.reset({5});
    EXPECT_EQ(table.get(7), 0.0f);
    EXPECT_EQ(table.get(5), 0.0f);
}

// One thread writes while others read: every read sees one of the values
// written, never a torn one, and no lock is taken.
TEST(ValueTableConcurrencyTest, ReadersSeeWholeValues) {
    ValueTable table;
    table.reset({2000, 2001, 100000});
    constexpr float a = 0.1f, b = 0.9f;
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i)
            for (ParamId id : {2000u, 2001u, 100000u}) table.set(id, (i & 1) ? a : b);
        done.store(true);
    });
    std::thread reader([&] {
        while (!done.load())
            for (ParamId id : {2000u, 2001u, 100000u}) {
                const float v = table.get(id);
                if (v != 0.0f && v != a && v != b) bad.fetch_add(1);
            }
    });
    writer.join();
    reader.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace CorvaneEQ
