// How the include file editor saves its text.
#include "editor/text_rules.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

// Where the text would end without its trailing white space: blanks, tabs, line breaks
// and every other character with Unicode's White_Space property (U+3000 among them).
std::size_t end_without_white_space(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t end = static_cast<int32_t>(text.size());
    while (end > 0) {
        const uint8_t last = bytes[end - 1];
        if (last < 0x80) {
            if (last == ' ' || (last >= '\t' && last <= '\r')) {
                --end;
                continue;
            }
            break;
        }
        int32_t before = end;
        UChar32 c = 0;
        U8_PREV(bytes, 0, before, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = before;
    }
    return static_cast<std::size_t>(end);
}

std::size_t start_without_white_space(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto size = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < size) {
        const uint8_t first = bytes[start];
        if (first < 0x80) {
            if (first == ' ' || (first >= '\t' && first <= '\r')) {
                ++start;
                continue;
            }
            break;
        }
        int32_t after = start;
        UChar32 c = 0;
        U8_NEXT(bytes, after, size, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        start = after;
    }
    return static_cast<std::size_t>(start);
}

// The saved form of the editor's text: the trailing white space removed, every line
// break written as CR LF, and one CR LF ending the last line (the solver cannot read a
// mesh file whose last line has none). An empty text stays an empty file.
std::string saved_form(std::string_view text) {
    text = text.substr(0, end_without_white_space(text));
    std::string out;
    if (text.empty()) return out;
    out.reserve(text.size() + text.size() / 16 + 2);
    std::size_t pos = 0;
    while (true) {
        const std::size_t next = text.find('\n', pos);
        out.append(text.substr(pos, next == std::string_view::npos ? next : next - pos));
        out.append("\r\n");
        if (next == std::string_view::npos) break;
        pos = next + 1;
    }
    return out;
}
