#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "functions/errors.h"
#include "functions/numtext.h"
#include "functions/textio.h"
#include "functions/textops.h"
#include "support.h"

TEST(PlainNumber, ShortestRoundTripText) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {-3.0, "-3.0"},
        {100.0, "100.0"},
        {0.0001, "0.0001"},
        {0.25, "0.25"},
        {123.5, "123.5"},
        {1e-05, "1e-05"},
        {1.5e-07, "1.5e-07"},
        {1e16, "1e+16"},
        {2.5e16, "2.5e+16"},
        {9999999999999998.0, "9999999999999998.0"},
        {0.1 + 0.2, "0.30000000000000004"},
        {0.5 / 0.6, "0.8333333333333334"},
        {1e100, "1e+100"},
        {-1e-300, "-1e-300"},
        {inf, "inf"},
        {-inf, "-inf"},
        {std::nan(""), "nan"},
    };
    for (const auto& c : cases) EXPECT_EQ(plain_number(c.value), c.text) << c.text;
}

TEST(PlainNumber, ShortDecimalsAndTheirNeighboursAsTheGeneralShortestForm) {
    // Decimals of few places (the common deck coordinate) take a quicker way to their
    // text: it must be the shortest round-trip text in every case, also next to such a
    // decimal, at the range limits and for values of many places.
    auto general = [](double v) {
        char buf[64];
        const double m = std::fabs(v);
        const auto format =
            m >= 1e-4 && m < 1e16 ? std::chars_format::fixed : std::chars_format::scientific;
        std::string text(buf, std::to_chars(buf, buf + sizeof buf, v, format).ptr);
        if (format == std::chars_format::fixed && text.find('.') == std::string::npos) {
            text += ".0";
        }
        return text;
    };
    std::vector<double> values = {1e-4,
                                  std::nextafter(1e-4, 0.0),
                                  std::nextafter(1e-4, 1.0),
                                  1e9,
                                  std::nextafter(1e9, 0.0),
                                  999999999.999999,
                                  0.000123456,
                                  0.1,
                                  0.7,
                                  1.1,
                                  2.675,
                                  1.005,
                                  0.000999,
                                  123456.789012};
    std::uint64_t state = 88172645463325252ull;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int i = 0; i < 200000; ++i) {
        const int places = static_cast<int>(next() % 9);
        const double scale = std::pow(10.0, places);
        const double whole = static_cast<double>(next() % (std::uint64_t{1} << 40));
        const double v = whole / scale * ((next() & 1) ? -1.0 : 1.0);
        values.push_back(v);
        values.push_back(std::nextafter(v, 2e9));
        values.push_back(std::nextafter(v, -2e9));
        // Any double between 1e-5 and 1e10, bits at random.
        const double u =
            std::exp(std::log(1e-5) + (std::log(1e10) - std::log(1e-5)) *
                                          static_cast<double>(next() >> 11) / 9007199254740992.0);
        values.push_back(u);
    }
    for (double v : values) {
        if (v == 0.0) continue;
        ASSERT_EQ(plain_number(v), general(v)) << std::hexfloat << v;
    }
}

TEST(General6, PrintfGeneralForm) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {{100.0, "100"},     {std::sqrt(2.0), "1.41421"},
                 {1e6, "1e+06"},     {0.0, "0"},
                 {1000.0, "1000"},   {0.0001, "0.0001"},
                 {0.00001, "1e-05"}, {std::sqrt(-1.0), "nan"}};
    for (const auto& c : cases) EXPECT_EQ(general6(c.value), c.text) << c.text;
}

TEST(FieldParsing, IntegersAndNumbersAreStrict) {
    EXPECT_EQ(parse_integer(" 12 "), 12);
    EXPECT_EQ(parse_integer("-7"), -7);
    EXPECT_EQ(parse_integer("+7"), 7);
    for (const char* bad : {"", " ", "1.0", "A", "1 2", "++1", "+-1", "-+1", "1e3", "0x10"}) {
        EXPECT_FALSE(parse_integer(bad).has_value()) << bad;
    }
    EXPECT_EQ(parse_number("1."), 1.0);
    EXPECT_EQ(parse_number(".5"), 0.5);
    EXPECT_EQ(parse_number(" -2.5E-03 "), -2.5e-3);
    EXPECT_EQ(parse_number("+4"), 4.0);
    EXPECT_TRUE(std::isinf(*parse_number("1E400")));
    for (const char* bad : {"", "U", "1.0.0", "1e", "--1", "+-1", "-+1", "1,0", "."}) {
        EXPECT_FALSE(parse_number(bad).has_value()) << bad;
    }
}

TEST(TextHelpers, LineEndsUtf8AndUpperCase) {
    std::string text = "a\r\nb\rc\n\r\n";
    normalise_line_ends(text);
    EXPECT_EQ(text, "a\nb\nc\n\n");
    EXPECT_EQ(invalid_utf8_at("ok 日本"), std::string_view::npos);
    EXPECT_EQ(invalid_utf8_at("ab\xff"), 2u);
    EXPECT_EQ(invalid_utf8_at("\xc0\xaf"), 0u);  // overlong "/"
    EXPECT_EQ(upper_unicode("straße *node"), "STRASSE *NODE");
    EXPECT_EQ(upper_unicode("abc"), "ABC");
}

TEST(TextHelpers, LongFilesAreCheckedForUtf8EverywhereInThemAndReportTheFirstBadByte) {
    // A file long enough to be checked in pieces on several threads: three-byte
    // characters lie across every place where a piece may begin, and a broken character
    // is reported at its first byte, the first one in the file, wherever it lies.
    testing_support::TempDir dir;
    const std::string path = (dir / "long.txt").string();
    std::string text;
    while (text.size() < (std::size_t{21} << 20)) text += "12, 日本語,\n";
    write_text_file(path, text);
    EXPECT_EQ(MappedText::open(path).text(), text);
    {
        // A CR far into a long file is still found, and its line end made "\n".
        std::string with_cr = text;
        with_cr.insert(with_cr.find('\n', std::size_t{19} << 20), "\r");
        write_text_file(path, with_cr);
        EXPECT_EQ(MappedText::open(path).text(), text);
    }

    struct Case {
        std::size_t at;
        std::string bytes;
    };
    const std::size_t mb = std::size_t{1} << 20;
    for (const Case& c : {Case{4 * mb - 1, "\xe6"}, Case{4 * mb, "\x80"}, Case{8 * mb + 1, "\xff"},
                          Case{17 * mb + 3, "\xe6\x97"}}) {
        std::string bad = text;
        bad.replace(c.at, c.bytes.size(), c.bytes);
        // A second broken byte later on is not the one reported.
        bad[bad.size() - 5] = '\xff';
        write_text_file(path, bad);
        const std::size_t expected = invalid_utf8_at(bad);
        ASSERT_LE(expected, c.at);
        try {
            (void)MappedText::open(path);
            ADD_FAILURE() << c.at;
        } catch (const Failure& e) {
            EXPECT_NE(std::string(e.what()).find("(byte " + std::to_string(expected) + ")"),
                      std::string::npos)
                << e.what();
        }
    }
}

TEST(TextHelpers, LargeFilesWrittenOverKeepTheirNameLinksAndPermissions) {
    // A large file written over is replaced by a new one (the old is let go apart):
    // what the name shows, the permissions and the other names of the file must be
    // those that truncation in place gives.
    namespace fs = std::filesystem;
    testing_support::TempDir dir;
    const std::string large(static_cast<std::size_t>(TextWriter::kReplaceBytes) + 5, 'x');
    const std::string small_text = "small\n";
    auto read = [](const fs::path& p) { return read_file_bytes(p.string()); };
    auto mode_of = [](const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0);
        return st.st_mode & 0777;
    };
    struct Case {
        const char* what;
        std::string old_text;
        bool linked;    // a second name by a hard link
        bool symlink;   // written through a symbolic link
    };
    for (const Case& c : {Case{"large", large, false, false}, Case{"small", small_text, false, false},
                          Case{"hard link", large, true, false}, Case{"symlink", large, false, true}}) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir / (std::string(c.what) + ".msh");
        write_text_file(file.string(), c.old_text);
        ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
        const fs::path other = dir / (std::string(c.what) + ".other");
        if (c.linked) fs::create_hard_link(file, other);
        if (c.symlink) fs::create_symlink(file, other);
        const fs::path written = c.symlink ? other : file;
        {
            TextWriter out(written.string());
            out.write("new\n");
            // A reader that opens the name now sees the new file, empty so far.
            EXPECT_EQ(read(written), "");
            out.close();
        }
        EXPECT_EQ(read(written), "new\n");
        EXPECT_EQ(mode_of(file), 0640u);
        if (c.linked || c.symlink) {
            EXPECT_EQ(read(other), "new\n");
            EXPECT_EQ(read(file), "new\n");
            EXPECT_EQ(fs::is_symlink(other), c.symlink);
        }
    }
    {
        // A large file that may not be written is refused, as the open refuses it (the
        // superuser may write it, then it is written through).
        const fs::path file = dir / "read-only.msh";
        write_text_file(file.string(), large);
        ASSERT_EQ(::chmod(file.c_str(), 0440), 0);
        const bool may_write = geteuid() == 0;
        try {
            TextWriter out(file.string());
            out.write("new\n");
            out.close();
            EXPECT_TRUE(may_write);
            EXPECT_EQ(read(file), "new\n");
        } catch (const Failure&) {
            EXPECT_FALSE(may_write);
            EXPECT_EQ(read(file), large);
        }
        EXPECT_EQ(mode_of(file), 0440u);
    }
    // Nothing but the files themselves is left in the folder.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 7u);
}

TEST(TextHelpers, LongTextsAreCutIntoLinesAsByOnePass) {
    // Lines of every length, empty ones, one longer than the pieces the text is cut in
    // on several threads, with and without a line end at the end.
    std::string text;
    for (std::size_t i = 0; text.size() < (std::size_t{19} << 20); ++i) {
        if (i == 300000) text += std::string(std::size_t{9} << 20, 'L');
        text += std::string(i % 37, static_cast<char>('a' + i % 26)) + "\n";
        if (i % 101 == 0) text += "\n";
    }
    for (const std::string& t : {text, text + "tail", text.substr(0, (std::size_t{8} << 20) + 1)}) {
        EXPECT_TRUE(split_lines_view(t) == split_view(t, '\n')) << t.size();
    }
}
