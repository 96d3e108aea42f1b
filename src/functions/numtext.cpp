#include "functions/numtext.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "functions/textops.h"

namespace {

constexpr int kMostShortDecimals = 6;
constexpr double kPowersOfTen[kMostShortDecimals + 1] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
constexpr std::uint64_t kIntegerPowersOfTen[kMostShortDecimals + 1] = {1,     10,     100,    1000,
                                                                       10000, 100000, 1000000};

// The shortest round-trip text of a value from 1e-4 up to below 1e9 that is a decimal of
// at most six places, as most deck coordinates are, written without the general
// algorithm; false for any other value. Below 1e9 two numbers of six places lie more
// than a double's spacing apart, so the text with the fewest places that reads back
// to the value is the only one of that length: the one the general algorithm gives.
bool append_short_decimal(std::string& out, double value) {
    const double magnitude = std::fabs(value);
    if (!(magnitude >= 1e-4 && magnitude < 1e9)) return false;
    for (int places = 0; places <= kMostShortDecimals; ++places) {
        // The scaled value is off by far less than a half from the nearest whole number
        // when the decimal exists; the division is exact to the nearest double.
        const double whole = std::nearbyint(magnitude * kPowersOfTen[places]);
        if (whole / kPowersOfTen[places] != magnitude) continue;
        const auto digits = static_cast<std::uint64_t>(whole);
        char buf[32];
        char* p = buf;
        if (std::signbit(value)) *p++ = '-';
        p = std::to_chars(p, buf + sizeof buf, digits / kIntegerPowersOfTen[places]).ptr;
        *p++ = '.';
        if (places == 0) {
            *p++ = '0';
        } else {
            std::uint64_t fraction = digits % kIntegerPowersOfTen[places];
            for (int k = places - 1; k >= 0; --k) {
                p[k] = static_cast<char>('0' + fraction % 10);
                fraction /= 10;
            }
            p += places;
        }
        out.append(buf, p);
        return true;
    }
    return false;
}

}  // namespace

void append_plain_number(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "nan";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    if (value == 0.0) {
        out += std::signbit(value) ? "-0.0" : "0.0";
        return;
    }
    char buf[64];
    const double magnitude = std::fabs(value);
    if (append_short_decimal(out, value)) return;
    if (magnitude >= 1e-4 && magnitude < 1e16) {
        // Shortest round-trip digits, positional; whole values get ".0".
        auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
        std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
        out.append(text);
        if (text.find('.') == std::string_view::npos) out += ".0";
        return;
    }
    // Shortest digits with an exponent of a sign and at least two digits (1e-05, 2.5e+16).
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    out.append(buf, res.ptr);
}

std::string plain_number(double value) {
    std::string out;
    append_plain_number(out, value);
    return out;
}

void append_int(std::string& out, std::int64_t value) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

std::string plain_int(std::int64_t value) {
    std::string out;
    append_int(out, value);
    return out;
}

std::string general6(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", value);
    return buf;
}

std::optional<std::int64_t> parse_integer(std::string_view field) {
    std::string_view s = trim_space(field);
    // One optional sign: a "+" is taken off here, and none may follow it.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && (s.front() == '+' || s.front() == '-')) return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    std::int64_t value = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), value);
    if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::nullopt;
    return value;
}

std::optional<double> parse_number(std::string_view field) {
    std::string_view s = trim_space(field);
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && (s.front() == '+' || s.front() == '-')) return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    double value = 0.0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), value);
    if (res.ptr != s.data() + s.size()) return std::nullopt;
    if (res.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: the nearest value (inf, or 0).
        return std::strtod(std::string(s).c_str(), nullptr);
    }
    if (res.ec != std::errc()) return std::nullopt;
    return value;
}
