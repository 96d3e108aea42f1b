// The number forms of the frd result file: integers right-aligned in a fixed width,
// texts left-aligned, reals in the E form (one digit, five decimals, exponent) and the
// fixed form (nine decimals). Every form appends to a caller's buffer, so a writer of
// millions of lines reuses one string and allocates nothing per value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The decimal integer padded on the left with blanks to width; longer ones stay whole.
void append_int_right(std::string& out, std::int64_t value, std::size_t width);
// The same written at p (room for width or 20 characters, whichever is more); the end of
// what was written.
char* put_int_right(char* p, std::int64_t value, std::size_t width);

// The text padded on the right with blanks to width; longer ones stay whole.
void append_text_left(std::string& out, std::string_view text, std::size_t width);

// E form, right-aligned in 12: " 1.00000E-05", "-3.25000E+00", "1.00000E+100"; rounded
// correctly from the double (ties to even on the exact binary value); "NAN", "INF" and
// "-INF" for the special values. A value that needs more than 12 characters stays whole.
void append_e_form(std::string& out, double value);
// The same written at p (room for kEFormMax characters); the end of what was written.
// Writers of long tables format a whole line in a buffer of their own this way and
// append it at once.
constexpr std::size_t kEFormMax = 16;
char* put_e_form(char* p, double value);

// Fixed form, right-aligned in 12 with nine decimals: " 0.000000000", "10.500000000";
// larger values stay whole. Not-a-number and the infinities are written "nan", "inf",
// "-inf" as the C formatter writes them.
void append_fixed_form(std::string& out, double value);

std::string e_form(double value);
std::string fixed_form(double value);
