#include "functions/textio.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "functions/errors.h"

namespace {

std::string system_reason() {
    return std::strerror(errno);
}

}  // namespace

std::string read_file_bytes(const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) throw Failure("cannot open the file \"" + path + "\": " + system_reason());
    // A folder opens, but its size and contents are nothing to read.
    struct stat st {};
    if (fstat(fileno(f.get()), &st) == 0 && S_ISDIR(st.st_mode)) {
        throw Failure("cannot open the file \"" + path + "\": " + std::strerror(EISDIR));
    }
    auto read_failed = [&] {
        return Failure("cannot read the file \"" + path + "\": " + system_reason());
    };
    // Read in one piece when the size is known, so the text is held once, not in a
    // buffer grown by doubling; then whatever a growing file added since.
    std::string data;
    if (std::fseek(f.get(), 0, SEEK_END) == 0) {
        long size = std::ftell(f.get());
        std::rewind(f.get());
        if (size > 0) {
            data.resize(static_cast<std::size_t>(size));
            data.resize(std::fread(data.data(), 1, data.size(), f.get()));
            if (std::ferror(f.get())) throw read_failed();
        }
    }
    char buf[1 << 16];
    while (true) {
        std::size_t n = std::fread(buf, 1, sizeof buf, f.get());
        data.append(buf, n);
        if (n < sizeof buf) {
            if (std::ferror(f.get())) throw read_failed();
            break;
        }
    }
    return data;
}

void normalise_line_ends(std::string& text) {
    if (text.find('\r') == std::string::npos) return;
    std::size_t out = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') {
            text[out++] = '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            text[out++] = c;
        }
    }
    text.resize(out);
}

std::size_t invalid_utf8_at(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t n = s.size(), i = 0;
    while (i < n) {
        // Eight ASCII bytes at a time: the usual case of a deck.
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            if (word & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= n) break;
        unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        unsigned int cp;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return i;
        }
        if (i + len > n) return i;
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return i;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values above U+10FFFF are not UTF-8.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            return i;
        }
        i += len;
    }
    return std::string_view::npos;
}

namespace {

// The first line start in text[from, to) that holds "*", or npos. A "*" stands almost
// only at the start of keyword and comment lines, so searching for the character alone
// is fast.
std::size_t next_star_line(std::string_view text, std::size_t from, std::size_t to) {
    const char* data = text.data();
    for (std::size_t at = from; at < to;) {
        const void* hit = std::memchr(data + at, '*', to - at);
        if (!hit) break;
        const auto star = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
        if (star == 0 || data[star - 1] == '\n') return star;
        at = star + 1;
    }
    return std::string_view::npos;
}

// The line starts in text[from, to) that hold "*", appended to out; false (and out
// left with some of them) when there are more than most.
bool find_star_lines(std::string_view text, std::size_t from, std::size_t to, std::size_t most,
                     std::vector<std::size_t>& out) {
    std::size_t found = 0;
    for (std::size_t star; (star = next_star_line(text, from, to)) != std::string_view::npos;
         from = star + 1) {
        if (++found > most) return false;
        out.push_back(star);
    }
    return true;
}

// At most this many "*" lines are noted per piece of a long text (a deck of mostly
// keyword or comment lines is searched as it is read instead).
constexpr std::size_t kMostStarLinesPerPiece = 4096;

// invalid_utf8_at for a long text, checked in pieces on several threads. A piece
// begins at a byte that does not continue a character, so no valid character is cut,
// and a broken one is found at the same place as by one pass over the whole text.
// has_cr, when given, tells whether the text holds a CR, looked for in the same pass
// (each piece while it is in the cache); star_lines, when given, receives the line
// starts that hold "*" (set to nullopt when there are too many to note, and for a
// short text, which is searched as it is read).
std::size_t first_invalid_utf8(std::string_view text, bool* has_cr = nullptr,
                               std::optional<std::vector<std::size_t>>* star_lines = nullptr) {
    constexpr std::size_t kPiece = std::size_t{4} << 20;
    constexpr std::size_t kMaxThreads = 8;
    if (star_lines) star_lines->reset();
    if (text.size() < 2 * kPiece) {
        if (has_cr) *has_cr = text.find('\r') != std::string_view::npos;
        return invalid_utf8_at(text);
    }
    std::vector<std::size_t> bounds{0};
    for (std::size_t at = kPiece; at < text.size(); at += kPiece) {
        std::size_t b = at;
        while (b < text.size() && (static_cast<unsigned char>(text[b]) & 0xC0) == 0x80) ++b;
        if (b < text.size() && b > bounds.back()) bounds.push_back(b);
    }
    bounds.push_back(text.size());
    const std::size_t pieces = bounds.size() - 1;
    std::vector<std::size_t> found(pieces, std::string_view::npos);
    std::vector<std::vector<std::size_t>> stars(star_lines ? pieces : 0);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> cr{false}, too_many_stars{false};
    auto work = [&] {
        for (std::size_t p; (p = next.fetch_add(1)) < pieces;) {
            const std::string_view piece = text.substr(bounds[p], bounds[p + 1] - bounds[p]);
            const std::size_t at = invalid_utf8_at(piece);
            if (at != std::string_view::npos) found[p] = bounds[p] + at;
            if (has_cr && !cr.load(std::memory_order_relaxed) &&
                piece.find('\r') != std::string_view::npos) {
                cr.store(true, std::memory_order_relaxed);
            }
            if (star_lines && !too_many_stars.load(std::memory_order_relaxed) &&
                !find_star_lines(text, bounds[p], bounds[p + 1], kMostStarLinesPerPiece,
                                 stars[p])) {
                too_many_stars.store(true, std::memory_order_relaxed);
            }
        }
    };
    {
        const std::size_t threads = std::min(
            pieces, std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMaxThreads));
        std::vector<std::jthread> workers;
        for (std::size_t t = 1; t < threads; ++t) workers.emplace_back(work);
        work();
    }
    if (has_cr) *has_cr = cr.load();
    if (star_lines && !too_many_stars.load()) {
        std::vector<std::size_t>& all = star_lines->emplace();
        for (const std::vector<std::size_t>& piece : stars) {
            all.insert(all.end(), piece.begin(), piece.end());
        }
    }
    for (std::size_t at : found) {
        if (at != std::string_view::npos) return at;
    }
    return std::string_view::npos;
}

}  // namespace

std::string read_text_file(const std::string& path) {
    std::string text = read_file_bytes(path);
    std::size_t bad = first_invalid_utf8(text);
    if (bad != std::string_view::npos) {
        throw Failure("the file \"" + path + "\" is not valid UTF-8 text (byte " +
                      std::to_string(bad) + ")");
    }
    normalise_line_ends(text);
    return text;
}

MappedText MappedText::hold(std::string text) {
    MappedText m;
    m.owned_ = std::move(text);
    m.view_ = m.owned_;
    return m;
}

MappedText MappedText::open(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw Failure("cannot open the file \"" + path + "\": " + system_reason());
    struct stat st {};
    void* map = MAP_FAILED;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        map = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    }
    ::close(fd);
    if (map == MAP_FAILED) return hold(read_text_file(path));
    MappedText m;
    m.map_ = map;
    m.map_size_ = static_cast<std::size_t>(st.st_size);
    m.view_ = std::string_view(static_cast<const char*>(map), m.map_size_);
    madvise(map, m.map_size_, MADV_SEQUENTIAL);
    bool has_cr = false;
    std::optional<std::vector<std::size_t>> star_lines;
    std::size_t bad = first_invalid_utf8(m.view_, &has_cr, &star_lines);
    if (bad != std::string_view::npos) {
        throw Failure("the file \"" + path + "\" is not valid UTF-8 text (byte " +
                      std::to_string(bad) + ")");
    }
    // Line ends to normalise: the text is taken into a buffer of its own.
    if (has_cr) {
        std::string text(m.view_);
        normalise_line_ends(text);
        return hold(std::move(text));
    }
    m.star_lines_ = std::move(star_lines);
    // The checks brought every page of the file into the process: they leave it again
    // (they stay in the page cache), and the reader takes each back as it comes to it,
    // so that only the part being read is held.
    madvise(map, m.map_size_, MADV_DONTNEED);
    return m;
}

std::size_t MappedText::star_line_in(std::size_t from, std::size_t to) const {
    const std::size_t stop = std::min(view_.size(), to + 1);
    if (!star_lines_) return next_star_line(view_, from, stop);
    const auto at = std::lower_bound(star_lines_->begin(), star_lines_->end(), from);
    return at != star_lines_->end() && *at < stop ? *at : std::string_view::npos;
}

MappedText::MappedText(MappedText&& other) noexcept {
    *this = std::move(other);
}

MappedText& MappedText::operator=(MappedText&& other) noexcept {
    if (this == &other) return *this;
    release();
    map_ = std::exchange(other.map_, nullptr);
    map_size_ = std::exchange(other.map_size_, 0);
    released_ = std::exchange(other.released_, 0);
    ahead_ = std::move(other.ahead_);
    star_lines_ = std::exchange(other.star_lines_, std::nullopt);
    const bool owned = !map_;
    owned_ = std::move(other.owned_);
    view_ = owned ? std::string_view(owned_) : other.view_;
    other.view_ = {};
    other.owned_.clear();
    return *this;
}

MappedText::~MappedText() {
    release();
}

void MappedText::release_before(std::size_t offset) {
    if (!map_) return;
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t end = std::min(offset, map_size_) / page * page;
    if (end <= released_) return;
    madvise(static_cast<char*>(map_) + released_, end - released_, MADV_DONTNEED);
    released_ = end;
}

void MappedText::release_and_map_ahead(std::size_t done, std::size_t next, std::size_t bytes) {
    if (!map_) return;
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    char* const base = static_cast<char*>(map_);
    const std::size_t end = std::min(done, map_size_) / page * page;
    const std::size_t from = std::min(next, map_size_) / page * page;
    const std::size_t to = std::min(map_size_, next + bytes);
    const std::size_t release_bytes = end > released_ ? end - released_ : 0;
    const std::size_t map_bytes = bytes > 0 && to > from ? to - from : 0;
    // A thread is worth starting for many pages only: a deck of many short blocks
    // leaves its few pages for a later call (or release_before).
    if (map_bytes == 0 && release_bytes < kLeastAheadBytes) return;
    if (ahead_.joinable()) ahead_.join();
    char* const release_at = base + released_;
    released_ = std::max(released_, end);
    ahead_ = std::jthread([release_at, release_bytes, map_at = base + from, map_bytes] {
        if (release_bytes > 0) madvise(release_at, release_bytes, MADV_DONTNEED);
#if defined(MADV_POPULATE_READ)
        if (map_bytes > 0) madvise(map_at, map_bytes, MADV_POPULATE_READ);
#endif
    });
}

void MappedText::release() {
    if (ahead_.joinable()) ahead_.join();
    if (map_) munmap(map_, map_size_);
    map_ = nullptr;
    map_size_ = 0;
    released_ = 0;
    std::string().swap(owned_);
    view_ = {};
}

std::vector<std::string_view> split_lines_keep_ends(std::string_view text) {
    std::vector<std::string_view> lines;
    lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, nl + 1 - start));
        start = nl + 1;
    }
    return lines;
}

namespace {

// The file at path when it is a large plain file of this user's with one name: a new,
// empty file with its permissions now stands in its place, and the old one is held
// open by the descriptor returned (old_fd), to be closed later. Anything else (no file
// there, a small one, a link, a file with other names or of another owner, one that may
// not be written, a failure on the way) leaves the file untouched and returns no new
// file.
std::FILE* replace_large_file(const std::string& path, int& old_fd) {
    old_fd = -1;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
        st.st_uid != geteuid() || st.st_size < TextWriter::kReplaceBytes ||
        faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        // (A file that may not be written is refused by the open, as before.)
        return nullptr;
    }
    const int held = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (held < 0) return nullptr;
    struct stat now {};
    if (fstat(held, &now) != 0 || now.st_ino != st.st_ino || now.st_dev != st.st_dev) {
        ::close(held);
        return nullptr;
    }
    const mode_t mode = st.st_mode & 0777;
    const std::string fresh = path + ".new-" + std::to_string(getpid());
    const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        ::close(held);
        return nullptr;
    }
    // The name goes over to the new file in one step; the old one lives on while held.
    if (fchmod(fd, mode) != 0 || ::rename(fresh.c_str(), path.c_str()) != 0) {
        ::close(fd);
        ::unlink(fresh.c_str());
        ::close(held);
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
        // The new file already has the name: it is simply empty, as truncation leaves it.
        ::close(fd);
        ::close(held);
        return nullptr;
    }
    old_fd = held;
    return file;
}

}  // namespace

TextWriter::TextWriter(const std::string& path, bool append) : path_(path) {
    int old_fd = -1;
    if (!append) file_ = replace_large_file(path, old_fd);
    if (old_fd >= 0) {
        // The last close frees the old file's pages and blocks; where no thread can be
        // had, here and now.
        try {
            letting_go_ = std::thread([old_fd] { ::close(old_fd); });
        } catch (const std::system_error&) {
            ::close(old_fd);
        }
    }
    if (!file_) file_ = std::fopen(path.c_str(), append ? "ab" : "wb");
    if (!file_)
        throw Failure("cannot open the file \"" + path + "\" for writing: " + system_reason());
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
}

TextWriter::~TextWriter() {
    if (file_) std::fclose(file_);
    finish_letting_go();
}

void TextWriter::finish_letting_go() {
    if (letting_go_.joinable()) letting_go_.join();
}

void TextWriter::write(std::string_view text) {
    if (!file_) throw Failure("the file \"" + path_ + "\" is already closed");
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
        throw Failure("cannot write the file \"" + path_ + "\": " + system_reason());
    }
}

void TextWriter::write_large(std::string_view text) {
    if (!file_) throw Failure("the file \"" + path_ + "\" is already closed");
    flush();
    const int fd = fileno(file_);
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw Failure("cannot write the file \"" + path_ + "\": " + system_reason());
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

void TextWriter::flush() {
    if (file_ && std::fflush(file_) != 0) {
        throw Failure("cannot write the file \"" + path_ + "\": " + system_reason());
    }
}

void TextWriter::close() {
    finish_letting_go();
    if (!file_) return;
    std::FILE* f = file_;
    file_ = nullptr;
    if (std::fclose(f) != 0) {
        throw Failure("cannot write the file \"" + path_ + "\": " + system_reason());
    }
}

void write_text_file(const std::string& path, std::string_view text) {
    TextWriter out(path);
    out.write(text);
    out.close();
}
