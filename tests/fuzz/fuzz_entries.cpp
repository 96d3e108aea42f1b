#include "fuzz_entries.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "converter/converter.h"
#include "editor/editor.h"
#include "editor/text_rules.h"
#include "functions/make_std_sta.h"
#include "functions/textio.h"
#include "monitor/widgets.h"
#include "tk/dialogs.h"
#include "tk/host.h"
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
        w.carry_conditions();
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

// ---------------------------------------------------------------------------------
// The editor's header and comment tags.
//
// The input: two bytes (little-endian) give the length of the starting text, which
// follows; it becomes the content of an include file that the editor then loads. The
// rest is a sequence of edits, each an operation byte and its arguments: indices (a
// kind byte, then its numbers) and texts (a length byte, then the bytes).

namespace {

// What the editor asks during a load: the unsaved edits of the previous input are
// dropped. Error boxes (a starting text that is not UTF-8) are counted.
class DiscardingDialogs : public Dialogs {
public:
    explicit DiscardingDialogs(int& errors) : errors_(errors) {}
    void show_error(const std::string&, const std::string&) override { ++errors_; }
    void show_info(const std::string&, const std::string&) override {}
    void show_warning(const std::string&, const std::string&) override {}
    bool ask_yes_no(const std::string&, const std::string&) override { return false; }
    SaveChoice ask_save_discard_cancel(const std::string&, const std::string&) override {
        return SaveChoice::discard;
    }
    std::string choose_folder(const std::string&) override { return ""; }

private:
    int& errors_;
};

// Puts the discarding dialogs in place while it lives.
class DialogsInPlace {
public:
    explicit DialogsInPlace(int& errors)
        : previous_(set_dialogs(std::make_unique<DiscardingDialogs>(errors))) {}
    ~DialogsInPlace() { set_dialogs(std::move(previous_)); }
    DialogsInPlace(const DialogsInPlace&) = delete;
    DialogsInPlace& operator=(const DialogsInPlace&) = delete;

private:
    std::unique_ptr<Dialogs> previous_;
};

// Runs a class binding of the text widgets (Tk's own script for a key or a virtual
// event) on a widget, as the event would: %W is the widget, %A the typed characters.
// The result is the script's completion code (a binding may end in "break").
constexpr const char* kBindingProc = "::solvanto_fuzz::binding";
constexpr const char* kBindingBody = R"(
    set script [string map [list %W $w %A [list $chars]] [bind Text $sequence]]
    catch {uplevel #0 $script}
)";

// The editor window, built once per process and withdrawn (the tags, the change hooks
// and Tk's text and undo code run the same, and nothing is drawn), with the file
// "a.msh" selected; beside it a plain text widget without hooks.
struct TagsBench {
    fs::path include_file;
    std::unique_ptr<EDITOR> editor;
    std::string hooked, plain;

    TagsBench() {
        const fs::path dir = scratch_dir() / "tags";
        fs::create_directories(dir / "model" / "include");
        include_file = dir / "model" / "include" / "a.msh";
        write_bytes(include_file, "");
        editor = std::make_unique<EDITOR>((dir / "model.inp").string(), "solver", true);
        editor->make_window();
        tk::Host& host = *editor->tk_host;
        hooked = editor->text.path();
        // Shown once, so that the widgets get their sizes (a text one pixel wide would
        // break every line after each character), then withdrawn.
        host.eval({"wm", "geometry", ".", "580x500+100+100"});
        host.eval({"update"});
        host.eval({"wm", "withdraw", "."});
        // The plain widget in a window of its own, with the editor's text's font, wrap,
        // paddings and size: where "+ N lines" leads depends on the characters' widths.
        const std::string plain_window = ".solvanto_fuzz";
        plain = plain_window + ".text";
        host.eval({"toplevel", plain_window});
        std::vector<std::string> make{"text", plain, "-undo", "1", "-exportselection", "0"};
        for (const char* option :
             {"-font", "-wrap", "-padx", "-pady", "-borderwidth", "-highlightthickness",
              "-spacing1", "-spacing2", "-spacing3", "-tabs", "-tabstyle", "-insertunfocussed"}) {
            make.push_back(option);
            make.push_back(host.eval({hooked, "cget", option}));
        }
        host.eval(make);
        host.eval({"pack", plain, "-fill", "both", "-expand", "1"});
        const std::string size =
            host.eval({"winfo", "width", hooked}) + "x" + host.eval({"winfo", "height", hooked});
        host.eval({"wm", "geometry", plain_window, size + "+100+100"});
        host.eval({"update"});
        host.eval({"wm", "withdraw", plain_window});
        if (host.eval({"winfo", "width", plain}) + "x" + host.eval({"winfo", "height", plain}) !=
            size) {
            std::fprintf(stderr, "fuzz_tags: the plain text widget did not take the size %s\n",
                         size.c_str());
            std::abort();
        }
        host.eval({"namespace", "eval", "::solvanto_fuzz", ""});
        host.eval({"proc", kBindingProc, "w sequence chars", kBindingBody});
        editor->file_tree.call({"selection", "set", "a.msh"});
        host.eval({"update"});
    }
    tk::Host& host() { return *editor->tk_host; }
};

std::unique_ptr<TagsBench>& tags_bench_slot() {
    static std::unique_ptr<TagsBench> bench;
    return bench;
}

TagsBench& tags_bench() {
    std::unique_ptr<TagsBench>& bench = tags_bench_slot();
    if (!bench) bench = std::make_unique<TagsBench>();
    return *bench;
}

// Every byte that is not part of a UTF-8 character replaced by U+FFFD.
std::string repaired_utf8(std::string_view bytes) {
    std::string out;
    while (!bytes.empty()) {
        const std::size_t bad = invalid_utf8_at(bytes);
        out.append(bytes.substr(0, std::min(bad, bytes.size())));
        if (bad == std::string_view::npos) break;
        out.append("\xEF\xBF\xBD");
        bytes.remove_prefix(bad + 1);
    }
    return out;
}

// The text with every character outside the Basic Multilingual Plane (four bytes in
// UTF-8) replaced by U+FFFD. Tk 8.6 does not hold such characters reliably: it counts
// one as one character or as two from one command to the next, and a plain text widget
// inserts at an index past the end of a line that ends with one between its bytes
// (`insert 7.5 x` on a line of four characters ending in U+1F600). Texts that take
// part in the comparison stay within the plane, as Tk 8.6 asks of them.
std::string bmp_only(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead >= 0xF0 && lead <= 0xF4 && i + 3 < utf8.size() &&
            invalid_utf8_at(utf8.substr(i, 4)) == std::string_view::npos) {
            out.append("\xEF\xBF\xBD");
            i += 3;
        } else {
            out.push_back(utf8[i]);
        }
    }
    return out;
}

// A text as Tcl holds it: valid UTF-8 within the Basic Multilingual Plane, U+0000 as the
// bytes C0 80 (what a paste or a typed character gives; a raw NUL never reaches the
// widget).
std::string tcl_string(std::string_view bytes) {
    std::string text = bmp_only(repaired_utf8(bytes));
    std::string out;
    for (char c : text) {
        if (c == '\0')
            out.append("\xC0\x80");
        else
            out.push_back(c);
    }
    return out;
}

class EditReader {
public:
    explicit EditReader(std::string_view input) : in_(input) {}
    bool done() const { return at_ >= in_.size(); }
    unsigned byte() { return at_ < in_.size() ? static_cast<unsigned char>(in_[at_++]) : 0u; }
    std::string_view bytes(std::size_t n) {
        n = std::min(n, in_.size() - at_);
        std::string_view out = in_.substr(at_, n);
        at_ += n;
        return out;
    }
    // A text: mostly short, now and then a few hundred bytes.
    std::string text() {
        const unsigned b = byte();
        return tcl_string(bytes(b < 0xE0 ? b % 40 : 40 + (b - 0xE0) * 24));
    }
    std::string position() {
        const unsigned line = byte() % 32;
        return std::to_string(line) + "." + std::to_string(byte() % 24);
    }
    // An index of the widget: plain positions, positions relative to the end, the
    // insertion cursor and the selection, positions far outside the text, and words
    // the widget cannot read. (Each byte is read in a statement of its own: the order
    // of the operands of one expression is the compiler's, and the fuzzer's clang and
    // the test suite's g++ must read an input alike.)
    std::string index() {
        auto count = [&](unsigned mod) { return std::to_string(byte() % mod); };
        auto moved = [&](std::string from, unsigned mod, const char* unit) {
            from += byte() % 2 ? " + " : " - ";
            return from + count(mod) + unit;
        };
        switch (byte() % 14) {
            case 0:
                return position();
            case 1:
                return std::to_string(byte() % 32) + ".end";
            case 2:
                return "end";
            case 3:
                return byte() % 2 ? "end - " + count(6) + " chars" : "end-" + count(6) + "c";
            case 4:
                return "insert";
            case 5:
                return moved("insert", 9, " chars");
            case 6:
                return position() + " lineend";
            case 7:
                return position() + " linestart";
            case 8:
                return moved(position(), 64, " chars");
            case 9:
                return byte() % 2 ? "sel.first" : "sel.last";
            case 10: {
                static const char* const far[] = {"1000000.0", "1.1000000",   "0.0",
                                                  "-1.0",      "1000000.end", "0.-5"};
                return far[byte() % std::size(far)];
            }
            case 11: {
                // (No positions on the screen: they depend on the widget's size.)
                static const char* const odd[] = {"",
                                                  "x",
                                                  "1.",
                                                  ".5",
                                                  "current",
                                                  "insert wordend",
                                                  "insert wordstart",
                                                  "end lineend",
                                                  "end + 5 chars",
                                                  "1.0 + 2 lines lineend",
                                                  "sel.first linestart",
                                                  "sel.last - 1 chars",
                                                  "insert lineend + 1 chars"};
                return odd[byte() % std::size(odd)];
            }
            case 12:
                return moved(position(), 4, " lines");
            default:
                return byte() % 2 ? "IMEmarkedtext.first" : "IMEmarkedtext.last";
        }
    }
    std::string tags() {
        static const char* const lists[] = {"header", "comment", "header comment", "sel", "", "x"};
        return lists[byte() % std::size(lists)];
    }

private:
    std::string_view in_;
    std::size_t at_ = 0;
};

// A key or virtual event of the text class, run through its binding. Not those that
// move by lines of the screen (to a line's start or end on the screen included: where
// they lead depends on the view), nor the Insert key, which pastes the selection that
// the editor's widget exports: the plain widget would paste the editor's.
struct KeyEvent {
    const char* sequence;
    const char* chars;
};
constexpr KeyEvent kKeys[] = {
    {"<Key>", "!"},
    {"<Key>", "#"},
    {"<Key>", "a"},
    {"<Key>", " "},
    {"<Key>", "\xE6\x97\xA5"},  // 日
    {"<Key>", "\xEF\xBC\x81"},  // ！ (full width: no header)
    {"<Key>", "\r"},
    {"<Key-Return>", ""},
    {"<Key-BackSpace>", ""},
    {"<Key-Delete>", ""},
    {"<Key-Tab>", ""},
    {"<Key>", "\n"},
    {"<Control-Key-k>", ""},
    {"<Control-Key-o>", ""},
    {"<Control-Key-t>", ""},
    {"<Control-Key-d>", ""},
    {"<Control-Key-h>", ""},
    {"<Meta-Key-d>", ""},
    {"<Meta-Key-BackSpace>", ""},
    {"<<Undo>>", ""},
    {"<<Redo>>", ""},
    {"<<Cut>>", ""},
    {"<<Copy>>", ""},
    {"<<Paste>>", ""},
    {"<<Clear>>", ""},
    {"<<SelectAll>>", ""},
    {"<<SelectNone>>", ""},
    {"<<NextChar>>", ""},
    {"<<PrevChar>>", ""},
    {"<<NextWord>>", ""},
    {"<<PrevWord>>", ""},
    {"<<NextPara>>", ""},
    {"<<PrevPara>>", ""},
    {"<<SelectNextWord>>", ""},
    {"<Control-Key-Home>", ""},
    {"<Control-Key-End>", ""},
    {"<<SelectPrevChar>>", ""},
};

// One edit: its words, run on each widget with the widget's path in place of the
// word at `widget`; a command of the application (the clipboard) runs once.
struct Edit {
    static constexpr std::size_t kOnce = std::size_t(-1);
    std::vector<std::string> words;
    std::size_t widget = kOnce;
};

Edit widget_command(std::vector<std::string> words) {
    words.insert(words.begin(), "");
    return {std::move(words), 0};
}
Edit binding(const std::string& sequence, const std::string& chars = "") {
    return {{kBindingProc, "", sequence, chars}, 1};
}

// The edits that one operation byte and its arguments stand for (an input method's
// composition, a paste, typing a text: several).
std::vector<Edit> next_edits(EditReader& in, bool& clipboard_used) {
    switch (in.byte() % 16) {
        case 0:
            return {widget_command({"insert", in.index(), in.text()})};
        case 1: {
            std::vector<std::string> words{"insert", in.index(), in.text(), in.tags()};
            if (in.byte() % 2) {
                words.push_back(in.text());
                words.push_back(in.tags());
            }
            return {widget_command(std::move(words))};
        }
        case 2:
            return {widget_command({"delete", in.index()})};
        case 3:
            return {widget_command({"delete", in.index(), in.index()})};
        case 4: {
            std::vector<std::string> words{"delete"};
            for (unsigned n = 3 + in.byte() % 3; n > 0; --n) words.push_back(in.index());
            return {widget_command(std::move(words))};
        }
        case 5:
            return {widget_command({"replace", in.index(), in.index(), in.text()})};
        case 6: {
            // Tk takes unique abbreviations of its subcommands.
            static const char* const names[] = {"ins", "inse", "del", "dele", "r", "rep"};
            const std::string name = names[in.byte() % std::size(names)];
            if (name[0] == 'i') return {widget_command({name, in.index(), in.text()})};
            if (name[0] == 'd') return {widget_command({name, in.index(), in.index()})};
            return {widget_command({name, in.index(), in.index(), in.text()})};
        }
        case 7:
            return {widget_command({"edit", "undo"})};
        case 8:
            return {widget_command({"edit", "redo"})};
        case 9:
            return {widget_command({"edit", "separator"})};
        case 10:
            return {widget_command({"mark", "set", "insert", in.index()})};
        case 11:
            if (in.byte() % 4 == 0) return {widget_command({"tag", "remove", "sel", "1.0", "end"})};
            return {widget_command({"tag", "add", "sel", in.index(), in.index()})};
        case 12: {
            const KeyEvent& key = kKeys[in.byte() % std::size(kKeys)];
            clipboard_used = true;
            return {binding(key.sequence, key.chars)};
        }
        case 13: {
            // A text typed character by character.
            std::vector<Edit> typed;
            const std::string text = in.text();
            for (std::size_t at = 0; at < text.size();) {
                std::size_t len = 1;
                while (at + len < text.size() && (text[at + len] & 0xC0) == 0x80) ++len;
                typed.push_back(binding("<Key>", text.substr(at, len)));
                at += len;
            }
            return typed;
        }
        case 14: {
            clipboard_used = true;
            return {{{"clipboard", "clear"}},
                    {{"clipboard", "append", "--", in.text()}},
                    binding("<<Paste>>")};
        }
        default: {
            // An input method's composition: the marked text typed, then cleared and
            // replaced by the chosen characters.
            std::vector<Edit> edits{binding("<<TkStartIMEMarkedText>>")};
            const std::string marked = in.text();
            edits.push_back(binding("<Key>", marked));
            edits.push_back(binding("<<TkEndIMEMarkedText>>"));
            if (in.byte() % 4 != 0) {
                edits.push_back(binding("<<TkClearIMEMarkedText>>"));
                edits.push_back(binding("<Key>", in.text()));
            }
            return edits;
        }
    }
}

// Words as one line of Tcl, for the report of a difference.
std::string shown(tk::Host& host, const std::vector<std::string>& words) {
    std::vector<std::string> list{"list"};
    list.insert(list.end(), words.begin(), words.end());
    return host.eval(list);
}

// The completion of an edit on one widget: 0 when it went through, 1 when it failed,
// or a binding's completion code.
int run_edit(tk::Host& host, Edit edit, const std::string& widget) {
    if (edit.widget != Edit::kOnce) edit.words[edit.widget] = widget;
    try {
        const std::string result = host.eval(edit.words);
        return edit.words[0] == kBindingProc ? std::stoi(result) : 0;
    } catch (const std::exception&) {
        return 1;
    }
}

// The whole-text rule without the editor's code: each line that begins with the mark,
// from its start to its end, as the widget's index pairs.
std::string rule_ranges(tk::Host& host, const std::string& widget, std::string_view text,
                        char mark) {
    std::string ranges;
    long line = 1;
    for (std::size_t pos = 0;; ++line) {
        if (pos < text.size() && text[pos] == mark) {
            const std::string start = std::to_string(line) + ".0";
            if (!ranges.empty()) ranges += ' ';
            ranges += start + ' ' + host.eval({widget, "index", start + " lineend"});
        }
        const std::size_t next = text.find('\n', pos);
        if (next == std::string_view::npos) break;
        pos = next + 1;
    }
    return ranges;
}

// Tk 8.6 ends the process (a panic: "TkBTreeLinesTo couldn't find line") on a delete
// of several ranges of which two overlap or touch and one reaches the end of the
// text, say "delete 1.0 end 2.0 end" or "delete 2.0 end 1.1" on "#\n!\n", on any text
// widget, and deletes other characters than it was given on other deletes of several
// ranges that reach the end. No binding of Tk and no part of the editor deletes more
// than one range, so a delete of several ranges that names the end is left out.
bool several_deletes_to_the_end(tk::Host& host, const std::string& widget, const Edit& edit) {
    const std::vector<std::string>& words = edit.words;
    if (edit.widget != 0 || words.size() <= 4 || !std::string_view("delete").starts_with(words[1]))
        return false;
    try {
        const std::string end = host.eval({widget, "index", "end"});
        for (std::size_t i = 2; i < words.size(); ++i) {
            const std::string at = host.eval({widget, "index", words[i]});
            if (at == end || (i + 1 == words.size() && i % 2 == 0 &&
                              host.eval({widget, "index", at + " + 1 chars"}) == end))
                return true;
        }
    } catch (const std::exception&) {
        // An index the widget cannot read: the delete fails on both widgets.
    }
    return false;
}

// Ends the process, naming the starting text, the edits run and what differs.
[[noreturn]] void report_difference(tk::Host& host, const std::string& what,
                                    const std::string& start, const std::vector<Edit>& done,
                                    const std::string& detail) {
    std::fprintf(stderr, "fuzz_tags: %s\nstarting text: %s\nedits:\n", what.c_str(),
                 shown(host, {start}).c_str());
    for (const Edit& edit : done) std::fprintf(stderr, "  %s\n", shown(host, edit.words).c_str());
    std::fprintf(stderr, "%s\n", detail.c_str());
    std::abort();
}

}  // namespace

void close_tags() {
    tags_bench_slot().reset();
}

void tags(std::string_view input) {
    int load_errors = 0;
    DialogsInPlace dialogs_in_place(load_errors);
    TagsBench& bench = tags_bench();
    tk::Host& host = bench.host();
    EDITOR& editor = *bench.editor;

    EditReader in(input);
    const std::size_t low = in.byte();
    const std::size_t start_size = low | in.byte() << 8;
    // The starting text as the file's bytes: those that are not UTF-8 stay (they make
    // the load fail), characters outside the plane go (see bmp_only).
    const std::string start = bmp_only(in.bytes(start_size));
    // The starting text loaded as a file: bytes that are not UTF-8 make the load fail
    // and keep the text shown; the text with them replaced then loads.
    write_bytes(bench.include_file, start);
    editor.on_file_select();
    if (load_errors != 0) {
        // The failed load put the file's selection back; the event that this causes
        // is let through first, as in the window's event loop.
        host.eval({"update"});
        write_bytes(bench.include_file, repaired_utf8(start));
        editor.on_file_select();
        if (load_errors != 1) {
            std::fprintf(stderr, "fuzz_tags: the repaired starting text did not load\n");
            std::abort();
        }
    }
    const std::string loaded = host.eval({bench.hooked, "get", "1.0", "end - 1 chars"});
    host.eval({bench.plain, "delete", "1.0", "end"});
    host.eval({bench.plain, "insert", "end", loaded});
    host.eval({bench.plain, "edit", "reset"});
    host.eval({bench.plain, "mark", "set", "insert", "1.0"});
    host.eval({"array", "unset", "::tk::Priv", "IMETextMark"});

    std::vector<Edit> done;
    bool clipboard_used = false;
    static const bool trace = std::getenv("SOLVANTO_FUZZ_TRACE") != nullptr;
    if (trace) std::fprintf(stderr, "start: %s\n", shown(host, {loaded}).c_str());
    auto fail = [&](const std::string& what, const std::string& detail) {
        report_difference(host, what, loaded, done, detail);
    };
    auto text_of = [&](const std::string& widget) {
        return host.eval({widget, "get", "1.0", "end - 1 chars"});
    };
    auto check_tags = [&] {
        const std::string header = host.eval({bench.hooked, "tag", "ranges", "header"});
        const std::string comment = host.eval({bench.hooked, "tag", "ranges", "comment"});
        editor.highlight_syntax();
        const std::string rule_header = host.eval({bench.hooked, "tag", "ranges", "header"});
        const std::string rule_comment = host.eval({bench.hooked, "tag", "ranges", "comment"});
        if (header != rule_header || comment != rule_comment) {
            fail("the tags differ from the whole-text rule",
                 "text: " + shown(host, {text_of(bench.hooked)}) + "\nheader:  " + header +
                     "\n  rule:  " + rule_header + "\ncomment: " + comment +
                     "\n  rule:  " + rule_comment);
        }
    };
    check_tags();
    constexpr int kMaxOperations = 64;
    for (int n = 0; n < kMaxOperations && !in.done(); ++n) {
        for (Edit& edit : next_edits(in, clipboard_used)) {
            if (several_deletes_to_the_end(host, bench.hooked, edit)) continue;
            done.push_back(edit);
            // SOLVANTO_FUZZ_TRACE=1 names the text and every edit before it runs.
            if (trace) std::fprintf(stderr, "edit: %s\n", shown(host, edit.words).c_str());
            if (trace && edit.widget == 0) {
                for (std::size_t i = 2; i < edit.words.size(); ++i) {
                    for (const std::string* w : {&bench.hooked, &bench.plain}) {
                        try {
                            std::fprintf(stderr, "  [%s] %s", edit.words[i].c_str(),
                                         host.eval({*w, "index", edit.words[i]}).c_str());
                        } catch (const std::exception&) {
                        }
                    }
                    std::fprintf(stderr, "\n");
                }
            }
            if (edit.widget == Edit::kOnce) {
                run_edit(host, edit, "");
                continue;
            }
            const int hooked = run_edit(host, edit, bench.hooked);
            const int plain = run_edit(host, edit, bench.plain);
            if (hooked != plain) {
                fail("the edit ends with code " + std::to_string(hooked) +
                         " on the editor's widget, " + std::to_string(plain) + " on a plain one",
                     "");
            }
            const std::string text = text_of(bench.hooked);
            const std::string plain_text = text_of(bench.plain);
            if (trace) {
                std::fprintf(stderr, "text: %s\ninsert: %s %s; sel: %s / %s\n",
                             shown(host, {text}).c_str(),
                             host.eval({bench.hooked, "index", "insert"}).c_str(),
                             host.eval({bench.plain, "index", "insert"}).c_str(),
                             host.eval({bench.hooked, "tag", "ranges", "sel"}).c_str(),
                             host.eval({bench.plain, "tag", "ranges", "sel"}).c_str());
            }
            if (text != plain_text) {
                fail("the editor's widget holds another text than a plain one",
                     "editor: " + shown(host, {text}) + "\n plain: " + shown(host, {plain_text}));
            }
            check_tags();
        }
    }
    // The whole-text rule itself, against a plain reading of each line.
    const std::string text = text_of(bench.hooked);
    for (auto [mark, tag] : {std::pair{'!', "header"}, std::pair{'#', "comment"}}) {
        const std::string expected = rule_ranges(host, bench.hooked, text, mark);
        const std::string got = host.eval({bench.hooked, "tag", "ranges", tag});
        if (got != expected) {
            fail(std::string("the whole-text rule tags other lines than those with ") + mark,
                 "tags:  " + got + "\nlines: " + expected);
        }
    }
    if (clipboard_used) host.eval({"clipboard", "clear"});
    // The events that the edits queued (the text's <<Modified>>) are handled, as the
    // window's event loop would between keys.
    host.eval({"update"});
}

}  // namespace fuzz_entry
