// A small pattern matcher for the parameter patterns of keyword lines, such as
// "NSET=([^,]*)", "MATERIAL=[^,]*", "TYPE=(C3D\d+)" or "S([1-6])".
//
// It understands literal characters, one capture group "( )", the classes "[^,]",
// "\d", "[A-Z]" and "[a-b]" ranges, each optionally followed by "*" or "+". Classes
// repeat greedily without backing off, which is exact for these patterns (a class is
// never followed by something it could also match). It runs in linear space on any
// line length, unlike a recursive regular-expression engine.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

struct PatternMatch {
    std::size_t begin = 0, end = 0;              // the whole match
    std::size_t group_begin = 0, group_end = 0;  // the first group (empty when none)
};

// The first, leftmost match of pattern in text.
std::optional<PatternMatch> find_pattern(std::string_view pattern, std::string_view text);
