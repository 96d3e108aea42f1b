/*
 * Keeps a growing list of texts in packed form, as 32-bit numbers where the text can be rebuilt
 * from them byte for byte, otherwise as characters. push_back and push_fields try the number form
 * first and end in push_numbers or push_text_parts, which fill the newest chunk and extend or open
 * a run. Reading goes the other way: run_of finds the run that covers an index, and the run tells
 * where its numbers or its end offset lie. Runs therefore have to stay sorted by their first index
 * and follow each other without gaps.
 */
#include "converter/model_types.h"

#include <charconv>
#include <cstring>
#include <utility>

namespace {

// The field as a number when it is written the one way its number is written: digits
// only, no leading zero (but "0" itself), below 2^32.
bool plain_number_field(std::string_view field, std::uint32_t& number) {
    // Ten digits are the most a value below 2^32 can have, so the 64-bit sum below cannot
    // overflow.
    if (field.empty() || field.size() > 10) return false;
    if (field.size() > 1 && field[0] == '0') return false;
    std::uint64_t value = 0;
    for (char c : field) {
        // A character below '0' wraps to a huge unsigned value, so the one comparison refuses both
        // sides of the digit range.
        const auto digit = static_cast<unsigned>(static_cast<unsigned char>(c) - '0');
        if (digit > 9) return false;
        value = value * 10 + digit;
    }
    if (value > UINT32_MAX) return false;
    number = static_cast<std::uint32_t>(value);
    return true;
}

}  // namespace

// "1,20,3" gives 3, while "", "1,", "1,,3" and "1,05" give 0. On 0, out may already hold the
// numbers of the fields before the refused one.
std::size_t TextList::plain_numbers(std::string_view text, std::uint32_t* out) {
    // One pass over the characters: fields are a few digits long, too short for a
    // search call per field to pay.
    std::size_t count = 0;
    std::uint64_t value = 0;
    std::size_t digits = 0;
    // Closes the current field, at a comma and once more at the end of the text. It refuses an
    // empty field, a value such as 4294967296, and a number beyond the room in out.
    auto end_field = [&] {
        if (digits == 0 || value > UINT32_MAX || count == kMostNumberFields) return false;
        out[count++] = static_cast<std::uint32_t>(value);
        value = 0;
        digits = 0;
        return true;
    };
    for (const char c : text) {
        if (c == ',') {
            if (!end_field()) return 0;
            continue;
        }
        const auto digit = static_cast<unsigned>(static_cast<unsigned char>(c) - '0');
        // Not a digit, a leading zero ("0" alone is plain), or more than ten digits.
        if (digit > 9 || (digits > 0 && value == 0) || digits == 10) return 0;
        value = value * 10 + digit;
        ++digits;
    }
    return end_field() ? count : 0;
}

void TextList::push_back(std::string_view text) {
    std::array<std::uint32_t, kMostNumberFields> numbers;
    if (const std::size_t count = plain_numbers(text, numbers.data()); count > 0) {
        push_numbers(numbers.data(), count);
    } else {
        push_text_parts(&text, 1, text.size());
    }
}

// Stores the same text as push_back would for the joined fields, without joining them first when
// all are plain. A field that itself holds a comma is not plain and sends the whole entry to the
// text form.
void TextList::push_fields(const std::string_view* fields, std::size_t count) {
    if (count > 0 && count <= kMostNumberFields) {
        std::array<std::uint32_t, kMostNumberFields> numbers;
        std::size_t n = 0;
        while (n < count && plain_number_field(fields[n], numbers[n])) ++n;
        if (n == count) {
            push_numbers(numbers.data(), count);
            return;
        }
    }
    // The commas count too: "a" and "bc" need 1 + 3 = 4 bytes.
    std::size_t bytes = count == 0 ? 0 : count - 1;
    for (std::size_t k = 0; k < count; ++k) bytes += fields[k].size();
    push_text_parts(fields, count, bytes);
}

void TextList::push_numbers(const std::uint32_t* numbers, std::size_t count) {
    if (count == 0) {
        // No numbers make the empty text, which is kept as a text.
        push_text_parts(nullptr, 0, 0);
        return;
    }
    // Texts of a number run are found by multiplication, so they must have the same field count
    // and lie without a gap in one chunk, which must be the newest. If any of this fails, a new
    // run starts.
    const bool continues = !runs_.empty() && runs_.back().fields == count &&
                           runs_.back().chunk + 1 == numbers_.size() &&
                           numbers_.back().size() + count <= numbers_.back().capacity();
    if (!continues) {
        if (numbers_.empty() || numbers_.back().size() + count > numbers_.back().capacity()) {
            // Chunks start small (a deck may hold many short element blocks) and grow to
            // a fixed size; a list whose size was planned gets one chunk of that size.
            const std::size_t next =
                planned_numbers_ > 0 ? std::exchange(planned_numbers_, 0)
                : numbers_.empty()   ? kFirstNumberChunk
                                     : std::min(kNumberChunkSize, 2 * numbers_.back().capacity());
            // Taking at least count guarantees that the text fits even when the planned size is
            // smaller.
            numbers_.emplace_back().reserve(std::max(next, count));
        }
        runs_.push_back(Run{size_, count, numbers_.size() - 1, numbers_.back().size()});
    }
    numbers_.back().insert(numbers_.back().end(), numbers, numbers + count);
    ++size_;
}

void TextList::push_text_parts(const std::string_view* parts, std::size_t count,
                               std::size_t bytes) {
    // Opening a new chunk when the capacity would be passed keeps the appends below from moving
    // the characters already stored.
    if (chunks_.empty() || chunks_.back().size() + bytes > chunks_.back().capacity()) {
        const std::size_t next = planned_bytes_ > 0 ? std::exchange(planned_bytes_, 0)
                                 : chunks_.empty()
                                     ? kFirstChunk
                                     : std::min(kChunkSize, 2 * chunks_.back().capacity());
        chunks_.emplace_back();
        chunks_.back().reserve(std::max(next, bytes));
    }
    // A text run may span several chunks, because each entry of ends_ names its own chunk; only
    // number texts in between break it.
    if (runs_.empty() || runs_.back().fields != 0) runs_.push_back(Run{size_, 0, 0, ends_.size()});
    std::string& chunk = chunks_.back();
    for (std::size_t k = 0; k < count; ++k) {
        if (k > 0) chunk += ',';
        chunk.append(parts[k]);
    }
    // Only the end is stored, since the start is the end of the entry before. A first text "ab" in
    // chunk 1 gives 1 in the upper half and 2 in the lower.
    ends_.push_back((static_cast<std::uint64_t>(chunks_.size() - 1) << 32) | chunk.size());
    ++size_;
}

// The index must be below size(). With runs starting at 0, 5 and 9, index 7 finds the run at 9 as
// the first one after it and steps back to the one at 5. The first run starts at 0, so there is a
// run to step back to.
const TextList::Run& TextList::run_of(std::size_t i) const {
    if (runs_.size() == 1) return runs_.front();
    const auto after = std::upper_bound(runs_.begin(), runs_.end(), i,
                                        [](std::size_t v, const Run& r) { return v < r.first; });
    return *(after - 1);
}

std::size_t TextList::make_text(const std::uint32_t* numbers, std::size_t count, char* out) {
    // Two digits at a time from a table, written from the end of each number.
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char* at = out;
    for (std::size_t k = 0; k < count; ++k) {
        if (k > 0) *at++ = ',';
        std::uint32_t v = numbers[k];
        // The length is needed first because the digits are written backwards. 20405 has five:
        // "05" is written, then "04", then "2", the pairs keeping the inner zeros.
        std::size_t digits = 1;
        for (std::uint32_t rest = v; rest >= 10; rest /= 10) ++digits;
        char* end = at + digits;
        char* p = end;
        while (v >= 100) {
            const std::uint32_t pair = v % 100;
            v /= 100;
            p -= 2;
            std::memcpy(p, kPairs + 2 * pair, 2);
        }
        if (v >= 10) {
            p -= 2;
            std::memcpy(p, kPairs + 2 * v, 2);
        } else {
            *--p = static_cast<char>('0' + v);
        }
        at = end;
    }
    return static_cast<std::size_t>(at - out);
}

TextList::Text TextList::operator[](std::size_t i) const {
    Text t;
    const Run& run = run_of(i);
    if (run.fields == 0) {
        const std::size_t entry = run.at + (i - run.first);
        const std::uint64_t end = ends_[entry];
        const std::size_t chunk = static_cast<std::size_t>(end >> 32);
        const std::size_t stop = static_cast<std::size_t>(end & 0xffffffffu);
        std::size_t start = 0;
        // If the entry before ended in another chunk, this text is the first of its own chunk and
        // starts at 0.
        if (entry > 0 && (ends_[entry - 1] >> 32) == chunk) {
            start = static_cast<std::size_t>(ends_[entry - 1] & 0xffffffffu);
        }
        t.external_ = chunks_[chunk].data() + start;
        t.size_ = stop - start;
        return t;
    }
    const std::uint32_t* numbers =
        numbers_[run.chunk].data() + run.at + (i - run.first) * run.fields;
    // external_ stays null here, which makes view() read the characters from made_ inside the
    // returned object.
    t.size_ = make_text(numbers, run.fields, t.made_.data());
    return t;
}

void TextList::append_to(std::string& out, std::size_t i) const {
    const Run& run = run_of(i);
    if (run.fields == 0) {
        out.append((*this)[i].view());
        return;
    }
    char made[kMostNumberText];
    const std::uint32_t* numbers =
        numbers_[run.chunk].data() + run.at + (i - run.first) * run.fields;
    out.append(made, make_text(numbers, run.fields, made));
}

// The runs are shifted first, while the sizes of this list still count only its own texts, chunks
// and entries; joining the storage earlier would shift them too far.
void TextList::append(TextList&& other) {
    for (Run run : other.runs_) {
        run.first += size_;
        if (run.fields == 0) {
            // Text entries of both lists follow each other in ends_: one run.
            if (!runs_.empty() && runs_.back().fields == 0 && run.first == size_ && run.at == 0) {
                continue;
            }
            run.at += ends_.size();
        } else {
            run.chunk += numbers_.size();
        }
        runs_.push_back(run);
    }
    // The shift touches only the chunk index in the upper half; the end offsets stay as they are.
    const std::uint64_t shift = static_cast<std::uint64_t>(chunks_.size()) << 32;
    for (std::string& chunk : other.chunks_) chunks_.push_back(std::move(chunk));
    for (std::uint64_t end : other.ends_) ends_.push_back(end + shift);
    for (auto& chunk : other.numbers_) numbers_.push_back(std::move(chunk));
    size_ += other.size_;
    // Resets the counts and runs of other, which would otherwise still refer to the storage taken
    // from it.
    other = TextList();
}
