// Fuzz target: a deck and one include file read, prepared and written as the program
// does, in a temporary output folder. The input is the deck text, optionally followed
// by a line "@@INCLUDE@@" and the text of the file "inc.inp" that the deck may include.
// Only crashes, hangs, leaks and sanitizer reports count: the program's own failures
// (exceptions) are the expected answer to a bad deck.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "writer/writer.h"

namespace fs = std::filesystem;

namespace {

const fs::path& work_dir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("solvanto_fuzz_deck_" + std::to_string(getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

void write_bytes(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path& dir = work_dir();
    fs::current_path(dir);
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view marker = "\n@@INCLUDE@@\n";
    std::string_view deck = input, include;
    if (auto pos = input.find(marker); pos != std::string_view::npos) {
        deck = input.substr(0, pos + 1);
        include = input.substr(pos + marker.size());
    }
    const fs::path deck_path = dir / "deck.inp";
    write_bytes(deck_path, deck);
    write_bytes(dir / "inc.inp", include);
    try {
        WRITER w(deck_path.string(), dir.string(), DateTime::now());
        w.log_file = std::make_unique<TextWriter>((fs::path(w.out_dir) / "convert.log").string());
        {
            DeckLines lines;
            lines.append(read_text_file(deck_path.string()), deck_path.string(), -1);
            w.main_process(lines);
        }
        w.get_SGROUP();
        w.get_order();
        w.redirect_set();
        if (!w.transform.empty()) {
            w.calc_t();
            w.rot_condition();
        }
        w.del_empty_cond();
        w.log_file->close();
        w.log_file.reset();
        w.out_msh();
    } catch (const std::exception&) {
    }
    return 0;
}
