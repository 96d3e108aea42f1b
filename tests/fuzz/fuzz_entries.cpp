#include "fuzz_entries.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "converter/converter.h"
#include "editor/text_rules.h"
#include "functions/make_std_sta.h"
#include "functions/textio.h"
#include "monitor/widgets.h"
#include "writer/writer.h"

namespace fs = std::filesystem;

namespace fuzz_entry {

namespace {

// The scratch folder, removed when the process ends normally (a crash leaves it for
// a look at what the input wrote).
struct ScratchDir {
    fs::path path;
    ScratchDir() {
        std::error_code ec;
        const fs::path shm = "/dev/shm";
        const fs::path base = fs::is_directory(shm, ec) && access(shm.c_str(), W_OK) == 0
                                  ? shm
                                  : fs::temp_directory_path();
        path = base / ("solvanto_fuzz_" + std::to_string(getpid()));
        fs::create_directories(path);
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Runs the body in a working folder and goes back to the folder it started in, also
// when the body has moved elsewhere (the model writer does).
class InFolder {
public:
    explicit InFolder(const fs::path& dir) : back_(fs::current_path()) { fs::current_path(dir); }
    ~InFolder() {
        std::error_code ec;
        fs::current_path(back_, ec);
    }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    fs::path back_;
};

void write_bytes(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// The small model the result files are read into: a tetrahedron of 4 nodes and one
// of 10, with node numbers that leave a gap.
void fill_result_model(CONVERTER& m) {
    m.node_id = {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 12}};
    m.nodes_coord = {{0, 0, 0},     {1, 0, 0},   {0, 1, 0},   {0, 0, 1},     {0.5, 0, 0},
                     {0.5, 0.5, 0}, {0, 0.5, 0}, {0, 0, 0.5}, {0.5, 0, 0.5}, {-1.5, 2.5, 1e-5}};
    m.elems.resize(2);
    m.elems[0].push_back("1,1,2,3,4");
    m.elems[1].push_back("5, 1, 2, 3, 4, 6, 7, 5, 8, 9, 12");
    m.elem_id = {{1}, {5}};
    m.get_order();
}

}  // namespace

const fs::path& scratch_dir() {
    static const ScratchDir dir;
    return dir.path;
}

void deck(std::string_view input) {
    const fs::path& dir = scratch_dir();
    InFolder in_scratch(dir);
    const std::string_view marker = "\n@@INCLUDE@@\n";
    std::string_view deck_text = input, include;
    if (auto pos = input.find(marker); pos != std::string_view::npos) {
        deck_text = input.substr(0, pos + 1);
        include = input.substr(pos + marker.size());
    }
    const fs::path deck_path = dir / "deck.inp";
    write_bytes(deck_path, deck_text);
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
}

namespace {

// What one reading of a result file gave: the failure's message, or the frd file.
std::string result_outcome(const fs::path& frd, const std::string& model_text,
                           const std::function<void(CONVERTER&)>& read) {
    CONVERTER m;
    fill_result_model(m);
    try {
        write_text_file(frd.string(), model_text);
        m.newstep = true;
        read(m);
        m.newstep = false;
        // A second file of the same step, as a split run gives.
        read(m);
        m.write_frd(frd.string(), 1);
    } catch (const std::exception& e) {
        return std::string("failure: ") + e.what();
    }
    return read_text_file(frd.string());
}

}  // namespace

// The input is read as a result file by both readers: the one of whole texts that the
// program uses, and the one of lines. They must agree: the same failure, or the same frd.
void results(std::string_view input) {
    const fs::path frd = scratch_dir() / "results.frd";
    std::string text(input);
    normalise_line_ends(text);
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        std::size_t nl = text.find('\n', start);
        lines.push_back(std::string_view(text).substr(
            start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    // The model part of the frd file is the same for every input: built once.
    static const std::string model_text = [] {
        CONVERTER m;
        fill_result_model(m);
        return m.model_write();
    }();
    const std::string by_text =
        result_outcome(frd, model_text, [&](CONVERTER& m) { m.read_resfile_text(text); });
    const std::string by_lines =
        result_outcome(frd, model_text, [&](CONVERTER& m) { m.read_resfile(lines); });
    if (by_text != by_lines) {
        std::fprintf(stderr,
                     "the two result readers disagree:\n--- whole text:\n%s\n--- lines:\n%s\n",
                     by_text.c_str(), by_lines.c_str());
        std::abort();
    }
}

void status(std::string_view input) {
    InFolder in_scratch(scratch_dir());
    noGUI_dummy box;
    try {
        sta_init(box);
        std::size_t start = 0;
        while (start < input.size()) {
            std::size_t nl = input.find('\n', start);
            std::size_t stop = nl == std::string_view::npos ? input.size() : nl + 1;
            control_std_sta(input.substr(start, stop - start), box);
            start = stop;
        }
    } catch (const std::exception&) {
    }
}

namespace {

// The end of the text without its trailing white space, decoded character by
// character from the end with nothing taken as a short cut.
std::size_t reference_end(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t end = static_cast<int32_t>(text.size());
    while (end > 0) {
        int32_t before = end;
        UChar32 c = 0;
        U8_PREV(bytes, 0, before, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = before;
    }
    return static_cast<std::size_t>(end);
}

// A broken rule ends the process, so that libFuzzer and the replay both see it.
void require(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

void save_text(std::string_view input) {
    const std::size_t end = end_without_white_space(input);
    require(end == reference_end(input));
    const std::string_view kept = input.substr(0, end);
    const std::string saved = saved_form(input);
    if (kept.empty()) {
        require(saved.empty());
        return;
    }
    std::string expected;
    for (char c : kept) {
        if (c == '\n') {
            expected += "\r\n";
        } else {
            expected += c;
        }
    }
    expected += "\r\n";
    require(saved == expected);
    // Saving the saved file's text again (as the editor shows it: CR LF read as one
    // line break) changes nothing.
    std::string shown;
    for (std::size_t i = 0; i < saved.size(); ++i) {
        if (saved[i] == '\r' && i + 1 < saved.size() && saved[i + 1] == '\n') continue;
        shown += saved[i];
    }
    if (kept.find('\r') == std::string_view::npos) require(saved_form(shown) == saved);
}

}  // namespace fuzz_entry
