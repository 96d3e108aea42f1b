#include "functions/frd_format.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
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
    // floor(binary_exponent * log10(2)) in integers (78913 / 2^18 lies just below
    // log10(2)): the estimate is the decimal exponent or one less; one comparison with
    // the next power settles most of them before the first attempt (a wrong guess, as
    // next to a power of ten, only costs an attempt more).
    int e10 = (binary_exponent * 78913) >> 18;
    if (e10 + 1 >= kPowLow && e10 + 1 <= kPowHigh) {
        e10 += magnitude >= pow10[static_cast<std::size_t>(e10 + 1 - kPowLow)] ? 1 : 0;
    }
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

// The text padded on the left with blanks to width, at p; the end of what was written.
char* put_right(char* p, const char* text, std::size_t size, std::size_t width) {
    if (size < width) {
        std::memset(p, ' ', width - size);
        p += width - size;
    }
    std::memcpy(p, text, size);
    return p + size;
}

// "00" to "99", two characters each.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Values next to a rounding tie: to_chars with a precision rounds exactly from the
// binary value and writes at least two exponent digits, as printf's %e does; only the
// letter needs changing.
char* put_e_form_exactly(char* p, double value) {
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 5);
    auto len = static_cast<std::size_t>(res.ptr - buf);
    // The letter sits after the sign, one digit, the point and five decimals.
    std::size_t e_pos = (buf[0] == '-' ? 1 : 0) + 7;
    buf[e_pos] = 'E';
    return put_right(p, buf, len, kRealWidth);
}

}  // namespace

char* put_int_right(char* p, std::int64_t value, std::size_t width) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return put_right(p, buf, static_cast<std::size_t>(res.ptr - buf), width);
}

void append_int_right(std::string& out, std::int64_t value, std::size_t width) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    append_right(out, std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)), width);
}

void append_text_left(std::string& out, std::string_view text, std::size_t width) {
    out.append(text);
    if (text.size() < width) out.append(width - text.size(), ' ');
}

char* put_e_form(char* p, double value) {
    if (std::isnan(value)) return put_right(p, "NAN", 3, kRealWidth);
    if (std::isinf(value)) {
        return value < 0 ? put_right(p, "-INF", 4, kRealWidth) : put_right(p, "INF", 3, kRealWidth);
    }
    // The usual values take exactly the field's 12 characters: the sign or a blank,
    // six digits with the point, the letter, the exponent's sign and two digits.
    if (value == 0.0) {
        std::memcpy(p, std::signbit(value) ? "-0.00000E+00" : " 0.00000E+00", kRealWidth);
        return p + kRealWidth;
    }
    std::int64_t digits = 0;
    int exponent = 0;
    if (!six_digits(std::fabs(value), digits, exponent)) return put_e_form_exactly(p, value);
    if (exponent > -100 && exponent < 100) {
        const auto d = static_cast<std::uint32_t>(digits);
        const std::uint32_t first = d / 100000;
        const std::uint32_t rest = d - first * 100000;
        const auto mag = static_cast<std::uint32_t>(exponent < 0 ? -exponent : exponent);
        p[0] = std::signbit(value) ? '-' : ' ';
        p[1] = static_cast<char>('0' + first);
        p[2] = '.';
        std::memcpy(p + 3, kDigitPairs + 2 * (rest / 1000), 2);
        std::memcpy(p + 5, kDigitPairs + 2 * (rest / 10 % 100), 2);
        p[7] = static_cast<char>('0' + rest % 10);
        p[8] = 'E';
        p[9] = exponent < 0 ? '-' : '+';
        std::memcpy(p + 10, kDigitPairs + 2 * mag, 2);
        return p + kRealWidth;
    }
    // Exponents of three digits: the field widens when the value is negative.
    char buf[32];
    char* q = buf;
    if (std::signbit(value)) *q++ = '-';
    auto d = static_cast<std::uint32_t>(digits);
    char* first = q;
    q += 7;
    for (char* r = q - 1; r > first + 1; --r) {
        *r = static_cast<char>('0' + d % 10);
        d /= 10;
    }
    first[1] = '.';
    first[0] = static_cast<char>('0' + d);
    *q++ = 'E';
    *q++ = exponent < 0 ? '-' : '+';
    int mag = exponent < 0 ? -exponent : exponent;
    if (mag >= 100) *q++ = static_cast<char>('0' + mag / 100);
    *q++ = static_cast<char>('0' + (mag / 10) % 10);
    *q++ = static_cast<char>('0' + mag % 10);
    return put_right(p, buf, static_cast<std::size_t>(q - buf), kRealWidth);
}

void append_e_form(std::string& out, double value) {
    char buf[kEFormMax];
    out.append(buf, static_cast<std::size_t>(put_e_form(buf, value) - buf));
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
