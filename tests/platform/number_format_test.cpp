/*
 * Holds formatGeneral to the text of printf's %g and leadingDouble to the value of strtod, both as
 * they behave in the "C" locale. Tables fix chosen texts and values, and seeded random doubles are
 * compared with the C library or sent out to text and back. The last test switches the process to
 * a decimal comma, where the two functions must go on using the point. Since printf and strtod
 * follow the process's locale, the comparisons need LC_NUMERIC to be "C" when they run, and the
 * locale test puts it back at its end.
 */
#include "platform/number_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>

#include "tests/platform/child_process.h"
#include "tests/platform/temp_folder.h"

namespace CorvaneEQ::platform {
namespace {

// Follows the current LC_NUMERIC, which lets the locale test use it to show the comma. The longest
// text asked for has 40 significant digits, so 128 bytes leave room for sign, point and exponent.
std::string printfGeneral(double value, int digits) {
    char text[128];
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    return text;
}

TEST(NumberFormatTest, WritesTheGeneralFormOfPresetFiles) {
    struct Case {
        double value;
        int digits;
        const char* expected;
    };
    // A quotient with no short decimal form, so 6 and 9 digits give different texts: 0.197955 and
    // 0.197955362.
    const double eightyHz = std::log(4.0) / std::log(1100.0);
    // The rows sit on both sides of %g's switch to exponent form, which comes when the decimal
    // exponent is below -4 or reaches the digit count. With 6 digits 0.0001 (exponent -4) and
    // 100000 (exponent 5) stay plain, while 0.00001 and 1000000 become 1e-05 and 1e+06. Trailing
    // zeros are dropped, and minus zero keeps its sign.
    const Case cases[] = {
        {0.5, 6, "0.5"},
        {1.0, 6, "1"},
        {0.0, 6, "0"},
        {eightyHz, 6, "0.197955"},
        {eightyHz, 9, "0.197955362"},
        {0.00001, 6, "1e-05"},
        {0.000012345, 6, "1.2345e-05"},
        {0.000012345, 9, "1.2345e-05"},
        {0.453004074, 9, "0.453004074"},
        {-0.25, 6, "-0.25"},
        {123456789.0, 6, "1.23457e+08"},
        {1e20, 6, "1e+20"},
        {0.0001, 6, "0.0001"},
        {100000.0, 6, "100000"},
        {1000000.0, 6, "1e+06"},
        {-0.0, 6, "-0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(formatGeneral(c.value, c.digits), c.expected);
    }
}

// The C library's printf in the "C" locale (the test's own) is the reference.
TEST(NumberFormatTest, MatchesPrintfInTheCLocale) {
    // The fixed seed repeats the same values on each run, so a mismatch can be reproduced.
    std::mt19937_64 random(20240611);
    // Reaches past the normal range at both ends: 10^-320 is already subnormal, and 10^308 times a
    // mantissa of 2 overflows to infinity, which has to match as well.
    std::uniform_int_distribution<int> exponent(-320, 308);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    for (int i = 0; i < 20000; ++i) {
        const double value = mantissa(random) * std::pow(10.0, exponent(random));
        // Cycles through 1 to 17 digits, 17 being enough to identify a double.
        const int digits = 1 + i % 17;
        ASSERT_EQ(formatGeneral(value, digits), printfGeneral(value, digits)) << value << " at " << digits;
    }
    for (double special : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max()})
        EXPECT_EQ(formatGeneral(special, 6), printfGeneral(special, 6));
    // Out-of-range precisions are held to the meaningful range.
    EXPECT_EQ(formatGeneral(0.5, 0), "0.5");
    // The double nearest 1/3 has 54 decimal digits when written out exactly, so the text shows
    // where the precision was cut: 500 must be held to 40.
    EXPECT_EQ(formatGeneral(1.0 / 3.0, 500), printfGeneral(1.0 / 3.0, 40));
}

TEST(NumberFormatTest, ReadsTheLeadingNumberAsStrtodDoes) {
    struct Case {
        const char* text;
        double expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The longest valid prefix counts and the rest is ignored: "1e" is 1 because an exponent
    // without digits is not taken, "1,5" stops at the comma, and "- 1" has no number at its start,
    // which gives 0. Hexadecimal is read too, 0x1p3 being 1 times 2^3. Overflow gives a signed
    // infinity, underflow 0.
    const Case cases[] = {
        {"0.25", 0.25},
        {"  0.25", 0.25},
        {"\t\n\v\f\r1.5", 1.5},
        {"0.25=0.5", 0.25},
        {"abc", 0.0},
        {"", 0.0},
        {"+2", 2.0},
        {"-0.5", -0.5},
        {"1e-05", 1e-05},
        {"1E3", 1000.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"1,5", 1.0},
        {"0x1p3", 8.0},
        {"1e400", inf},
        {"-1e400", -inf},
        {"1e-400", 0.0},
        {"inf", inf},
        {"-Infinity", -inf},
        {"1e", 1.0},
        {"- 1", 0.0},
        {"0.197955362", 0.197955362},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(leadingDouble(c.text), c.expected);
        // Checks the table itself against the C library.
        EXPECT_EQ(leadingDouble(c.text), std::strtod(c.text, nullptr));
    }
    // Kept out of the table because NaN compares unequal even to itself.
    EXPECT_TRUE(std::isnan(leadingDouble("nan")));
    // A view need not end where the text does.
    const std::string line = "2002=0.25";
    EXPECT_EQ(leadingDouble(std::string_view(line).substr(5)), 0.25);
    // The byte after this view is another '2', so a reader that ran past the end would return
    // 2002.
    EXPECT_EQ(leadingDouble(std::string_view(line).substr(0, 3)), 200.0);
}

TEST(NumberFormatTest, SeventeenDigitsRoundTripEveryDouble) {
    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; ++i) {
        double value;
        // Random bit patterns reach all exponents, subnormals included. Infinities and NaNs are
        // drawn again, as a NaN's bits need not survive being written as text.
        do value = std::bit_cast<double>(random());
        while (!std::isfinite(value));
        // Compares bits, not values, because 0.0 == -0.0 would hide a lost sign.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(leadingDouble(formatGeneral(value, 17))),
                  std::bit_cast<std::uint64_t>(value))
            << formatGeneral(value, 17);
    }
}

// A host running in a locale with a decimal comma: printf then writes 0,5,
// while files must keep reading and writing 0.5.
TEST(NumberFormatTest, IgnoresTheHostLocale) {
    test::TempFolder locales;
    const std::string source = locales.file("comma.src");
    FILE* definition = std::fopen(source.c_str(), "w");
    ASSERT_NE(definition, nullptr);
    // Takes just the numeric category from the system's de_DE source, which brings the decimal
    // comma.
    std::fputs("LC_NUMERIC\ncopy \"de_DE\"\nEND LC_NUMERIC\n", definition);
    std::fclose(definition);
    // localedef warns (exit 1) about the categories left out; the numeric one
    // is all this needs.
    test::runProgram({"localedef", "-c", "-i", source, "-f", "UTF-8", locales.file("comma.UTF-8")});
    // glibc looks in LOCPATH for compiled locales, so it has to be set before setlocale asks for
    // this one.
    setenv("LOCPATH", locales.path().c_str(), 1);
    ASSERT_NE(std::setlocale(LC_NUMERIC, "comma.UTF-8"), nullptr) << "localedef and the locales package are needed";
    // Proves that the comma is in force; without it the checks below would pass without testing
    // anything.
    ASSERT_EQ(printfGeneral(0.5, 6), "0,5");

    EXPECT_EQ(formatGeneral(0.5, 6), "0.5");
    EXPECT_EQ(formatGeneral(0.000012345, 9), "1.2345e-05");
    EXPECT_EQ(leadingDouble("0.197955362"), 0.197955362);
    // The comma ends the number after "0", although strtod would read 0.5 here.
    EXPECT_EQ(leadingDouble("0,5"), 0.0);

    // The locale belongs to the whole process, so tests that run later would otherwise compare
    // against a printf that writes commas.
    std::setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
}

}  // namespace
}  // namespace CorvaneEQ::platform
