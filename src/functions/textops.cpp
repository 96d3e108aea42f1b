/*
 * Text helpers without shared state: upper-casing through ICU, replacing, searching, cutting into
 * fields and joining. The functions that cut or trim return views into the caller's text, which
 * therefore has to outlive the result, while those that replace, join or upper-case build strings
 * of their own. The split into lines gives the same list whether it runs on one thread or on
 * several; the threaded way counts line ends first, so that each piece knows where to write its
 * lines.
 */
#include "functions/textops.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <thread>

void upper_unicode_into(std::string_view text, std::string& out) {
    bool ascii = true;
    // The first byte of 0x80 or above sends the whole text through ICU, where the length may
    // change; ASCII is mapped byte for byte.
    for (unsigned char c : text) {
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        out.assign(text);
        for (char& c : out) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        return;
    }
    // Non-ASCII: UTF-8 -> UTF-16 -> upper case (root locale, full mapping) -> UTF-8.
    UErrorCode status = U_ZERO_ERROR;
    int32_t len16 = 0;
    // With a null destination this only measures: the needed length goes to len16 and the expected
    // overflow status is cleared. An invalid byte is met again by the second call, whose status is
    // tested.
    u_strFromUTF8(nullptr, 0, &len16, text.data(), static_cast<int32_t>(text.size()), &status);
    status = U_ZERO_ERROR;
    std::u16string src(static_cast<std::size_t>(len16), u'\0');
    u_strFromUTF8(src.data(), len16, nullptr, text.data(), static_cast<int32_t>(text.size()),
                  &status);
    if (U_FAILURE(status)) throw std::runtime_error("text is not valid UTF-8");
    // One UTF-16 unit grows to three at most under the full mapping, so ten units get 34 places
    // and the call needs no measuring first.
    std::u16string upper(src.size() * 3 + 4, u'\0');
    status = U_ZERO_ERROR;
    int32_t ulen = u_strToUpper(upper.data(), static_cast<int32_t>(upper.size()), src.data(), len16,
                                "", &status);
    if (U_FAILURE(status)) throw std::runtime_error("upper-case mapping failed");
    int32_t len8 = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(nullptr, 0, &len8, upper.data(), ulen, &status);
    status = U_ZERO_ERROR;
    // A failure thrown before this line leaves out as the caller had it.
    out.assign(static_cast<std::size_t>(len8), '\0');
    u_strToUTF8(out.data(), len8, nullptr, upper.data(), ulen, &status);
    if (U_FAILURE(status)) throw std::runtime_error("upper-case mapping failed");
}

std::string upper_unicode(std::string_view text) {
    std::string out;
    upper_unicode_into(text, out);
    return out;
}

// Text already put in is not searched again and matches do not overlap: "aa" replaced by "b" turns
// "aaaaa" into "bba".
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    // An empty from would be found at pos each time without moving it on, and the loop would not
    // end.
    if (from.empty()) return std::string(text);
    std::size_t pos = 0;
    while (true) {
        std::size_t hit = text.find(from, pos);
        if (hit == std::string_view::npos) break;
        out.append(text.substr(pos, hit - pos));
        out.append(to);
        pos = hit + from.size();
    }
    out.append(text.substr(pos));
    return out;
}

std::string replace_first(std::string_view text, std::string_view from, std::string_view to) {
    // An empty from counts as not found; find would report it at 0 and to would land in front of
    // the text.
    std::size_t hit = from.empty() ? std::string_view::npos : text.find(from);
    if (hit == std::string_view::npos) return std::string(text);
    std::string out(text.substr(0, hit));
    out.append(to);
    out.append(text.substr(hit + from.size()));
    return out;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

std::vector<std::string_view> split_view(std::string_view text, char separator) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        std::size_t hit = text.find(separator, start);
        if (hit == std::string_view::npos) {
            fields.push_back(text.substr(start));
            return fields;
        }
        fields.push_back(text.substr(start, hit - start));
        // start may now equal text.size(), which find and substr accept: a text ending in the
        // separator gets an empty last field.
        start = hit + 1;
    }
}

std::vector<std::string_view> split_lines_view(std::string_view text) {
    constexpr std::size_t kPiece = std::size_t{4} << 20;
    constexpr std::size_t kMaxThreads = 8;
    if (text.size() < 2 * kPiece) return split_view(text, '\n');
    // Rounded up: 9 MiB gives three pieces, the last of 1 MiB because substr stops at the end of
    // the text.
    const std::size_t pieces = (text.size() + kPiece - 1) / kPiece;
    // hardware_concurrency may return 0 when the number is unknown; the clamp makes that one
    // thread.
    const std::size_t threads = std::min(
        pieces, std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMaxThreads));
    auto piece_text = [&](std::size_t p) { return text.substr(p * kPiece, kPiece); };
    auto on_threads = [&](const auto& task) {
        // The shared counter gives each piece to exactly one thread, so tasks that write only to
        // their own piece's slots need no lock.
        std::atomic<std::size_t> next{0};
        auto work = [&] {
            for (std::size_t p; (p = next.fetch_add(1)) < pieces;) task(p);
        };
        // Declared after next and work, so the threads are joined before what they refer to goes,
        // and every piece is done on return. The calling thread takes pieces too, hence the count
        // from 1.
        std::vector<std::jthread> workers;
        for (std::size_t t = 1; t < threads; ++t) workers.emplace_back(work);
        work();
    };
    // Each piece holds the ends of its lines; the line after the last line end is the
    // last entry, as split_view gives it.
    std::vector<std::size_t> first(pieces + 1, 0);
    on_threads([&](std::size_t p) {
        const std::string_view piece = piece_text(p);
        first[p + 1] = static_cast<std::size_t>(std::count(piece.begin(), piece.end(), '\n'));
    });
    // Running totals turn counts into positions: counts 3, 0, 2 give first = 0, 3, 3, 5, so piece
    // 2 writes from lines[3] on and the list has 5 + 1 entries.
    for (std::size_t p = 0; p < pieces; ++p) first[p + 1] += first[p];
    std::vector<std::string_view> lines(first[pieces] + 1);
    on_threads([&](std::size_t p) {
        const std::size_t begin = p * kPiece;
        const std::size_t end = std::min(text.size(), begin + kPiece);
        // The line that ends first in this piece began after the last line end before it.
        std::size_t start = begin == 0 ? 0 : text.rfind('\n', begin - 1);
        start = begin == 0 || start == std::string_view::npos ? 0 : start + 1;
        std::size_t line = first[p];
        for (std::size_t at = begin; at < end; ++at) {
            const void* hit = std::memchr(text.data() + at, '\n', end - at);
            // Bytes after the last line end of the piece are not stored here: the piece in which
            // that line ends looks back for its start.
            if (!hit) break;
            at = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
            lines[line++] = text.substr(start, at - start);
            start = at + 1;
        }
    });
    const std::size_t last_end = text.rfind('\n');
    lines.back() = text.substr(last_end == std::string_view::npos ? 0 : last_end + 1);
    return lines;
}

// Emptiness is tested before front and back, which need at least one byte; white space alone gives
// an empty view.
std::string_view trim_space(std::string_view text) {
    while (!text.empty() && is_space_char(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space_char(text.back())) text.remove_suffix(1);
    return text;
}

std::vector<std::string_view> split_space(std::string_view line) {
    std::vector<std::string_view> fields;
    for_each_space_field(line, [&](std::string_view field) { fields.push_back(field); });
    return fields;
}

// The separator goes before each item but the first, so a single item comes out bare and an empty
// list gives an empty string.
std::string joined(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += separator;
        out += items[i];
    }
    return out;
}
