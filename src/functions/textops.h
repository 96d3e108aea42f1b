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

// The items with the separator between each two.
std::string joined(const std::vector<std::string>& items, std::string_view separator);

// split_view(text, '\n') for a long text of many lines (a result file), cut on several
// threads.
std::vector<std::string_view> split_lines_view(std::string_view text);

// White space: blank, tab, line ends, form and vertical feed.
inline bool is_space_char(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The text without the white space at both ends.
std::string_view trim_space(std::string_view text);

// Calls f on each field of the line separated by runs of white space, in order
// (white space at both ends ignored; a blank line has no fields).
template <class F>
void for_each_space_field(std::string_view line, F&& f) {
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (true) {
        while (i < n && is_space_char(line[i])) ++i;
        if (i == n) return;
        std::size_t start = i;
        while (i < n && !is_space_char(line[i])) ++i;
        f(line.substr(start, i - start));
    }
}

// The fields of the line separated by runs of white space.
std::vector<std::string_view> split_space(std::string_view line);
