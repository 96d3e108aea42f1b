#include "functions/numtext.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "functions/textops.h"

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
