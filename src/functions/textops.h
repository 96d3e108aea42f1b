// Small text operations shared by the readers and writers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Unicode upper-case mapping (full mapping: "ß" becomes "SS"), with an ASCII fast path.
std::string upper_unicode(std::string_view text);
// The same into an existing string (reuses its capacity).
void upper_unicode_into(std::string_view text, std::string& out);

// Every occurrence of from replaced by to.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);
// The first occurrence of from replaced by to.
std::string replace_first(std::string_view text, std::string_view from, std::string_view to);

bool contains(std::string_view text, std::string_view part);

// The text cut at every separator; empty fields stay (",a," gives "", "a", "").
std::vector<std::string_view> split_view(std::string_view text, char separator);

// The text without the white space at both ends (blank, tab, line ends, form feed).
std::string_view trim_space(std::string_view text);
