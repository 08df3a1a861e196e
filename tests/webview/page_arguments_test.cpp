// Typed reads of page arguments: the library's conversions, with integer
// targets saturating where a plain conversion would be undefined.
#include "webview/page_arguments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace CorvaneEQ::webhost {
namespace {

// argAt() never fails: whatever cannot be indexed gives null, and the typed read of that null then
// produces the error. An object with a key "0" does not count as an array.
TEST(PageArgumentsTest, ArgumentsPastTheEndOrOutsideAnArrayAreNull) {
    const Json params = Json::parse(R"([1, "a"])");
    EXPECT_EQ(argAt(params, 0), Json(1));
    EXPECT_EQ(argAt(params, 1), Json("a"));
    EXPECT_TRUE(argAt(params, 2).is_null());
    EXPECT_TRUE(argAt(Json(), 0).is_null());
    EXPECT_TRUE(argAt(Json::parse(R"({"0": 1})"), 0).is_null());
    EXPECT_TRUE(argAt(Json(5), 0).is_null());
}

TEST(PageArgumentsTest, IntegerReadsTruncateAndSaturate) {
    constexpr std::int32_t i32max = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t i32min = std::numeric_limits<std::int32_t>::min();
    constexpr std::uint32_t u32max = std::numeric_limits<std::uint32_t>::max();
    struct Case {
        Json value;
        std::int32_t asInt32;
        std::uint32_t asUint32;
    };
    // Fractions are cut toward zero, then the result is held to the target's range. So -3.9 gives
    // -3 as signed and 0 as unsigned, and -1 becomes 0 instead of wrapping to 4294967295. NaN has
    // no nearest value and gives 0.
    const Case cases[] = {
        {Json(1002), 1002, 1002},
        {Json(4294968298LL), i32max, u32max},  // 2^32 + 1002
        {Json(18446744073709551615ULL), i32max, u32max},
        {Json(-1), -1, 0},
        {Json(std::numeric_limits<std::int64_t>::min()), i32min, 0},
        {Json(3.9), 3, 3},
        {Json(-3.9), -3, 0},
        {Json(-1.5), -1, 0},
        {Json(1e20), i32max, u32max},
        {Json(-1e20), i32min, 0},
        {Json(std::numeric_limits<double>::infinity()), i32max, u32max},
        {Json(std::nan("")), 0, 0},
        {Json(true), 1, 1},
        {Json(false), 0, 0},
    };
    for (const Case& c : cases) {
        // Infinity and NaN both print as null here, because JSON cannot express them.
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(readInt32(c.value), c.asInt32);
        EXPECT_EQ(readUint32(c.value), c.asUint32);
    }
}

TEST(PageArgumentsTest, MistypedArgumentsFailWithTheLibrarysText) {
    struct Case {
        std::function<void()> read;
        const char* text;
    };
    // The reads differ on booleans: the integer reads above accept true as 1, readDouble() rejects
    // it. In the other direction, readBool() does not take 1 for true.
    const Case cases[] = {
        {[] { readInt32(Json("5")); }, "[json.exception.type_error.302] type must be number, but is string"},
        {[] { readUint32(Json()); }, "[json.exception.type_error.302] type must be number, but is null"},
        {[] { readUint32(Json::array()); }, "[json.exception.type_error.302] type must be number, but is array"},
        {[] { readDouble(Json(true)); }, "[json.exception.type_error.302] type must be number, but is boolean"},
        {[] { readDouble(Json::object()); }, "[json.exception.type_error.302] type must be number, but is object"},
        {[] { readString(Json(5)); }, "[json.exception.type_error.302] type must be string, but is number"},
        {[] { readBool(Json(1)); }, "[json.exception.type_error.302] type must be boolean, but is number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Caught by hand because the exact text matters: page calls are rejected with it. An
        // exception of another type is not caught here and fails the test.
        try {
            c.read();
            ADD_FAILURE() << "no failure";
        } catch (const Json::type_error& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
    // Signed and unsigned integers are separate types in Json, and both must convert.
    EXPECT_EQ(readDouble(Json(7)), 7.0);
    EXPECT_EQ(readDouble(Json(7u)), 7.0);
}

}  // namespace
}  // namespace CorvaneEQ::webhost
