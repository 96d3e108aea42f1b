// How the include file editor saves its text: plain functions of the text, so that they
// can be checked on any input.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Where the text would end without its trailing white space: blanks, tabs, line breaks
// and every other character with Unicode's White_Space property (U+3000 among them).
std::size_t end_without_white_space(std::string_view text);
// Where the text would start without its leading white space (the same characters).
std::size_t start_without_white_space(std::string_view text);

// The saved form of the editor's text: the trailing white space removed, every line
// break written as CR LF, and one CR LF ending the last line. An empty text stays an
// empty file.
std::string saved_form(std::string_view text);
