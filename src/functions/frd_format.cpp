#include "functions/frd_format.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

constexpr std::size_t kRealWidth = 12;

// Powers of ten 10^k for kPowLow <= k <= kPowHigh as doubles, each correctly rounded;
// all of them are normal numbers, so each carries a relative error of half an epsilon.
constexpr int kPowLow = -307;
constexpr int kPowHigh = 300;

const std::array<double, kPowHigh - kPowLow + 1>& powers_of_ten() {
    static const auto table = [] {
        std::array<double, kPowHigh - kPowLow + 1> t{};
        for (int k = kPowLow; k <= kPowHigh; ++k) {
            std::string text = "1e" + std::to_string(k);
            t[static_cast<std::size_t>(k - kPowLow)] = std::strtod(text.c_str(), nullptr);
        }
        return t;
    }();
    return table;
}

// The six significant digits of a finite, non-zero magnitude and its decimal exponent,
// rounded correctly; false where the scaled value lies too near a rounding tie to
// decide here (then the exact formatter decides).
bool six_digits(double magnitude, std::int64_t& digits, int& exponent) {
    // The scaled value (below 10^6 + 1 when accepted) carries a relative error of at most
    // two epsilons from at most two powers and two products; a fraction farther than
    // this from one half rounds the same way as the exact value.
    constexpr double kMargin = 16.0e6 * std::numeric_limits<double>::epsilon();
    const auto& pow10 = powers_of_ten();
    // The binary exponent straight from the bits; subnormals start from the smallest
    // normal exponent and the loop walks down to theirs.
    auto biased = static_cast<int>((std::bit_cast<std::uint64_t>(magnitude) >> 52) & 0x7FF);
    int binary_exponent = (biased == 0 ? 1 : biased) - 1023;
    // log10(2) from below: the estimate is the decimal exponent or one less.
    int e10 = static_cast<int>(std::floor(binary_exponent * 0.30102999566398114));
    for (int attempt = 0; attempt < 24; ++attempt) {
        int k = 5 - e10;
        double y = magnitude;
        if (k > kPowHigh) {
            y *= pow10[static_cast<std::size_t>(kPowHigh - kPowLow)];
            k -= kPowHigh;
        }
        if (k < kPowLow || k > kPowHigh) return false;
        y *= pow10[static_cast<std::size_t>(k - kPowLow)];
        if (y >= 1.0e7) {
            ++e10;
            continue;
        }
        auto whole = static_cast<std::int64_t>(y);
        // Below six digits the exponent is too high (a subnormal's first estimate);
        // tested before rounding, which could carry 99999.7 up to six digits.
        if (whole < 100000) {
            --e10;
            continue;
        }
        double frac = y - static_cast<double>(whole);
        if (frac > 0.5 - kMargin && frac < 0.5 + kMargin) return false;
        std::int64_t d = whole + (frac > 0.5 ? 1 : 0);
        if (d > 1000000) {
            ++e10;
        } else if (d == 1000000) {
            digits = 100000;
            exponent = e10 + 1;
            return true;
        } else {
            digits = d;
            exponent = e10;
            return true;
        }
    }
    return false;
}

void append_right(std::string& out, std::string_view text, std::size_t width) {
    if (text.size() < width) out.append(width - text.size(), ' ');
    out.append(text);
}

}  // namespace

void append_int_right(std::string& out, std::int64_t value, std::size_t width) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    append_right(out, std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)), width);
}

void append_text_left(std::string& out, std::string_view text, std::size_t width) {
    out.append(text);
    if (text.size() < width) out.append(width - text.size(), ' ');
}

void append_e_form(std::string& out, double value) {
    if (std::isnan(value)) {
        append_right(out, "NAN", kRealWidth);
        return;
    }
    if (std::isinf(value)) {
        append_right(out, value < 0 ? "-INF" : "INF", kRealWidth);
        return;
    }
    char buf[32];
    std::int64_t digits = 0;
    int exponent = 0;
    if (value != 0.0 && six_digits(std::fabs(value), digits, exponent)) {
        char* p = buf;
        if (std::signbit(value)) *p++ = '-';
        auto d = static_cast<std::uint32_t>(digits);
        char* first = p;
        p += 7;
        for (char* q = p - 1; q > first + 1; --q) {
            *q = static_cast<char>('0' + d % 10);
            d /= 10;
        }
        first[1] = '.';
        first[0] = static_cast<char>('0' + d);
        *p++ = 'E';
        *p++ = exponent < 0 ? '-' : '+';
        int mag = exponent < 0 ? -exponent : exponent;
        if (mag >= 100) *p++ = static_cast<char>('0' + mag / 100);
        *p++ = static_cast<char>('0' + (mag / 10) % 10);
        *p++ = static_cast<char>('0' + mag % 10);
        append_right(out, std::string_view(buf, static_cast<std::size_t>(p - buf)), kRealWidth);
        return;
    }
    // Zero and values next to a rounding tie: to_chars with a precision rounds exactly
    // from the binary value and writes at least two exponent digits, as printf's %e does;
    // only the letter needs changing.
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 5);
    auto len = static_cast<std::size_t>(res.ptr - buf);
    // The letter sits after the sign, one digit, the point and five decimals.
    std::size_t e_pos = (buf[0] == '-' ? 1 : 0) + 7;
    buf[e_pos] = 'E';
    append_right(out, std::string_view(buf, len), kRealWidth);
}

void append_fixed_form(std::string& out, double value) {
    if (std::isnan(value)) {
        append_right(out, "nan", kRealWidth);
        return;
    }
    if (std::isinf(value)) {
        append_right(out, value < 0 ? "-inf" : "inf", kRealWidth);
        return;
    }
    // The largest double has 309 integer digits; sign, point and nine decimals add 11.
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 9);
    append_right(out, std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)), kRealWidth);
}

std::string e_form(double value) {
    std::string out;
    append_e_form(out, value);
    return out;
}

std::string fixed_form(double value) {
    std::string out;
    append_fixed_form(out, value);
    return out;
}
