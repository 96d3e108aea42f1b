// Reading and writing text files. Files are UTF-8 without a byte-order mark; "\n"
// is the line end written. On reading, CR LF and a lone CR become "\n".
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// The whole file as bytes; a failure names the path.
std::string read_file_bytes(const std::string& path);

// Turns every CR LF and every lone CR into "\n", in place.
void normalise_line_ends(std::string& text);

// Position of the first byte that is not valid UTF-8, or npos.
std::size_t invalid_utf8_at(std::string_view text);

// The file read as UTF-8 text with normalised line ends. A file that is not valid
// UTF-8 is a failure that names the path and the byte offset.
std::string read_text_file(const std::string& path);

// A text file held for reading once from front to back: mapped into memory where it
// can be (so a large deck is not copied), otherwise read into a buffer. UTF-8 is
// checked and line ends normalised as by read_text_file.
class MappedText {
public:
    MappedText() = default;
    // Reads the file; every failure names the path.
    static MappedText open(const std::string& path);
    // Holds a text that is already in memory.
    static MappedText hold(std::string text);
    MappedText(MappedText&& other) noexcept;
    MappedText& operator=(MappedText&& other) noexcept;
    MappedText(const MappedText&) = delete;
    MappedText& operator=(const MappedText&) = delete;
    ~MappedText();

    std::string_view text() const { return view_; }
    // The bytes before offset will not be read again: a mapped file lets them leave
    // memory.
    void release_before(std::size_t offset);
    // As release_before(done), and the bytes from next on, bytes of them, brought into
    // memory: both on a thread of its own, so that the reader waits for neither (it may
    // read the bytes at once; they are then simply brought in as it reads them).
    // (Fewer than kLeastAheadBytes to let go and none to bring in: nothing is done.)
    void release_and_map_ahead(std::size_t done, std::size_t next, std::size_t bytes);
    static constexpr std::size_t kLeastAheadBytes = std::size_t{8} << 20;
    // Lets all of the text go.
    void release();
    // The start of the first line in text()[from, to] (from a line start) that begins
    // with "*", or npos. A long mapped file knows where such lines stand from the
    // check that opened it (made on several threads); otherwise the bytes are searched.
    std::size_t star_line_in(std::size_t from, std::size_t to) const;

private:
    void* map_ = nullptr;
    std::size_t map_size_ = 0;
    std::size_t released_ = 0;
    // The line starts that hold "*", in order, when the opening check noted them.
    std::optional<std::vector<std::size_t>> star_lines_;
    std::string owned_;
    std::string_view view_;
    std::jthread ahead_;  // joined before the mapping goes
};

// The text cut into lines, each keeping its "\n"; the last line may have none.
// The views point into text.
std::vector<std::string_view> split_lines_keep_ends(std::string_view text);

// A text file open for writing through one large buffer. Every failure (open,
// write, close) is an exception that names the path.
//
// A large file that is written over is not truncated in place: freeing the pages and
// blocks of a file of hundreds of megabytes takes tens of milliseconds. The new file
// takes its name (and its permissions) at once, and the old one is let go on a thread
// of its own while the new one is written. A link, or a file with other names, is
// written through as before.
class TextWriter {
public:
    explicit TextWriter(const std::string& path, bool append = false);
    ~TextWriter();
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;

    void write(std::string_view text);
    // A large text written to the file directly, after what the buffer holds, instead
    // of being copied through the buffer.
    void write_large(std::string_view text);
    void flush();
    // Closes the file; a failure to write the rest is reported here.
    void close();
    const std::string& path() const { return path_; }

    // Files at least this large are let go as above.
    static constexpr long long kReplaceBytes = 8LL << 20;

private:
    void finish_letting_go();

    std::string path_;
    std::FILE* file_ = nullptr;
    std::thread letting_go_;
};

// Creates (or empties) the file and writes the text.
void write_text_file(const std::string& path, std::string_view text);
