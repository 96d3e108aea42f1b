// Number text: the plain forms in which the program writes numbers, and the strict
// readers of integer and number fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Plain number text of a real value: the shortest decimal that reads back to the same
// double, ".0" on whole values, positional from 1e-4 up to below 1e16, otherwise an
// exponent "e", a sign and at least two digits (1e-05, 2.5e+16); -0.0, nan, inf, -inf.
std::string plain_number(double value);
void append_plain_number(std::string& out, double value);

// Plain decimal text of an integer.
std::string plain_int(std::int64_t value);
void append_int(std::string& out, std::int64_t value);

// printf "%g": six significant digits, trailing zeros dropped, exponent form outside
// 1e-4 .. 1e6 with a lower-case e; nan, inf and -inf for the special values.
std::string general6(double value);

// A decimal integer with an optional sign; white space around it is allowed, nothing else.
std::optional<std::int64_t> parse_integer(std::string_view field);

// A decimal floating-point number (1, 1., .5, -2.5E-03, inf, nan) with an optional sign;
// white space around it is allowed, nothing else.
std::optional<double> parse_number(std::string_view field);
