// The number forms of the frd file and the frd block header.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "functions/frd_format.h"
#include "functions/res2frd.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct FormCase {
    double value;
    const char* expected;
};

TEST(ResultsFormat, EForm) {
    const FormCase cases[] = {
        {1e-5, " 1.00000E-05"},
        {-3.25, "-3.25000E+00"},
        {1e100, "1.00000E+100"},
        {-1e100, "-1.00000E+100"},
        {-1.5, "-1.50000E+00"},
        {0.0, " 0.00000E+00"},
        {-0.0, "-0.00000E+00"},
        {std::nan(""), "         NAN"},
        {-std::nan(""), "         NAN"},
        {kInf, "         INF"},
        {-kInf, "        -INF"},
        // 1.234565 is stored a little below the tie, 9.999995 a little above it.
        {1.234565, " 1.23456E+00"},
        {9.999995, " 1.00000E+01"},
        // An exact tie rounds to the even digit.
        {123456.5, " 1.23456E+05"},
        {123457.5, " 1.23458E+05"},
        {0.1, " 1.00000E-01"},
        {4.9e-324, "4.94066E-324"},
        // A subnormal just below a power of ten (its first exponent guess is too high).
        {9.9999874849559983e-319, "9.99999E-319"},
        {1.7976931348623157e308, "1.79769E+308"},
    };
    for (const auto& c : cases) EXPECT_EQ(e_form(c.value), c.expected) << c.value;
}

// The E form against the C library's exact "%12.5E" over doubles of every magnitude and
// over values within a few units of the last place of a rounding tie.
TEST(ResultsFormat, EFormAgreesWithExactFormatter) {
    auto reference = [](double v) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%12.5E", v);
        return std::string(buf);
    };
    std::mt19937_64 bits(20240307);
    for (int i = 0; i < 200000; ++i) {
        double v = std::bit_cast<double>(bits());
        if (!std::isfinite(v)) continue;
        ASSERT_EQ(e_form(v), reference(v)) << std::hexfloat << v;
    }
    // Subnormals of every size.
    for (int i = 0; i < 200000; ++i) {
        double v = std::bit_cast<double>(bits() & 0x000FFFFFFFFFFFFFull);
        ASSERT_EQ(e_form(v), reference(v)) << std::hexfloat << v;
    }
    std::uniform_int_distribution<int> mantissa(1000000, 9999999), exponent(-320, 300);
    for (int i = 0; i < 20000; ++i) {
        // A seven-digit decimal ending in 5 is a tie of the six-digit rounding.
        std::string tie =
            std::to_string(mantissa(bits) / 10 * 10 + 5) + "e" + std::to_string(exponent(bits));
        double v = std::strtod(tie.c_str(), nullptr);
        for (int step = -3; step <= 3; ++step) {
            double w = v;
            for (int k = 0; k < std::abs(step); ++k) w = std::nextafter(w, step < 0 ? 0.0 : kInf);
            ASSERT_EQ(e_form(w), reference(w)) << tie << " " << step;
            ASSERT_EQ(e_form(-w), reference(-w)) << tie << " " << step;
        }
    }
}

TEST(ResultsFormat, FixedForm) {
    const FormCase cases[] = {
        {0.0, " 0.000000000"},           {10.5, "10.500000000"},         {-9.5, "-9.500000000"},
        {99.9999999994, "99.999999999"}, {100.0, "100.000000000"},       {-10.0, "-10.000000000"},
        {0.5, " 0.500000000"},           {1.0000000005, " 1.000000001"},  // stored above the tie
        {-0.0, "-0.000000000"},          {std::nan(""), "         nan"}, {-kInf, "        -inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(fixed_form(c.value), c.expected) << c.value;
}

TEST(ResultsFormat, AlignedIntegersAndTexts) {
    std::string out;
    append_int_right(out, -42, 5);
    append_int_right(out, 123456789012, 8);  // too wide: written whole
    append_text_left(out, "DISP", 8);
    append_text_left(out, "TOSTRAIN1", 8);
    EXPECT_EQ(out, "  -42123456789012DISP    TOSTRAIN1");
}

TEST(ResultsFormat, BlockHeaderColumns) {
    res2frd r;
    r.ttime = 10.5;
    std::string head = r.frd_head(12, 345);
    EXPECT_EQ(head,
              "    1PSTEP                         1          12           1          \n"
              "  100CL  11210.500000000         345                     0   12           1\n");
    EXPECT_EQ(r.totalnum, 1);
    // Step 900 and beyond: the step field widens and the rest of the line moves right.
    r.ttime = 0.0;
    head = r.frd_head(900, 7);
    EXPECT_EQ(head.substr(head.find('\n') + 1),
              "  100CL  1000 0.000000000           7                     0  900           1\n");
    EXPECT_EQ(r.totalnum, 2);
}

}  // namespace
