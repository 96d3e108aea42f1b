// The first tab of the editor window: the include file list and the text editor.
//
// The text widget's own command is renamed, and a small Tcl procedure under the
// widget's path name forwards every subcommand to it. Around insert, delete and
// replace (typing, pasting, undo and redo all pass through them) it lets the editor
// re-tag the lines that the change touched, so that the header and comment tags stay
// those of the whole-text rule at every moment without re-reading a file of a million
// lines on every keystroke.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include "editor/editor.h"
#include "editor/text_rules.h"
#include "functions/textio.h"
#include "platform/fonts.h"
#include "tk/dialogs.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kIncludeSuffix = ".msh";
constexpr const char* kEditingMark = " [編集中]";
constexpr const char* kNormalTag = "normal";
constexpr const char* kMarkedTag = "red";
constexpr const char* kHeaderTag = "header";
constexpr const char* kCommentTag = "comment";
constexpr const char* kEditingTitle = "Editing: ";
constexpr const char* kErrorTitle = "Error";
constexpr const char* kLoadErrorText = "ファイルを開けませんでした:\n";
constexpr const char* kSaveErrorText = "保存中にエラー:\n";
constexpr const char* kWarningTitle = "Warning";
constexpr const char* kNoFileText = "ファイルが選択されていません。";
constexpr const char* kUnsavedTitle = "確認";

constexpr const char* kSelectCommand = "::solvanto::file_select";
// The text widget's own command, renamed so that the procedure under its path name can
// watch the changes.
constexpr const char* kTextCore = "::solvanto::text_core";
constexpr const char* kBeforeChange = "::solvanto::text_before_change";
constexpr const char* kAfterChange = "::solvanto::text_after_change";
// Marks that bracket the lines a change touches: the first one stays before text
// inserted at its place, the last one moves after it.
constexpr const char* kFirstMark = "solvanto_first";
constexpr const char* kLastMark = "solvanto_last";
// Set while a selection put back by the editor itself waits for its <<TreeviewSelect>>.
constexpr const char* kSelectionRestored = "::solvanto::selection_restored";
// Index pairs per "tag add" call: few calls for a whole file, none too long.
constexpr std::size_t kRangesPerCall = 50000;

// Forwards every subcommand to the widget's own command; insert, delete and replace
// (also as Tk's abbreviations "ins", "del", "r") are bracketed by the two hooks. The
// first hook gives the change back with its indices read (as line.column), and the
// change runs with those: the hooks' marks must not change what an index means (Tk
// finds the start of a word one character too early when a mark sits there). The
// second hook runs also when the change fails, and takes the marks away again. (The
// names are those of kTextCore, kBeforeChange and kAfterChange.)
constexpr const char* kTextProcBody = R"(
    set op [lindex $args 0]
    set n [string length $op]
    if {($n >= 3 && ([string equal -length $n $op insert] || [string equal -length $n $op delete]))
            || ($n >= 1 && [string equal -length $n $op replace])} {
        set change [::solvanto::text_before_change {*}$args]
        catch {::solvanto::text_core {*}$change} result options
        ::solvanto::text_after_change
        return -options [dict incr options -level] $result
    }
    tailcall ::solvanto::text_core {*}$args
)";

// A text position of the widget: line (from 1) and character.
struct TextPos {
    long line = 1;
    long column = 0;
    auto operator<=>(const TextPos&) const = default;
};

TextPos parse_index(std::string_view index) {
    TextPos pos;
    const char* end = index.data() + index.size();
    auto [dot, ec] = std::from_chars(index.data(), end, pos.line);
    if (ec == std::errc() && dot < end && *dot == '.') std::from_chars(dot + 1, end, pos.column);
    return pos;
}

std::string line_start(long line) {
    return std::to_string(line) + ".0";
}
std::string line_end(long line) {
    return std::to_string(line) + ".end";
}

// The widget's own command (bypassing the watching procedure).
std::string core(tk::Host& host, std::vector<std::string> words) {
    words.insert(words.begin(), kTextCore);
    return host.eval(words);
}

// Tags the header and comment lines of `lines`, the text of the widget's lines from
// first_line on, joined by "\n": a line whose first character is "!" is a header line,
// one whose first character is "#" a comment line, from its start to its end.
void tag_lines(tk::Host& host, long first_line, std::string_view lines) {
    std::vector<std::string> header{kTextCore, "tag", "add", kHeaderTag};
    std::vector<std::string> comment{kTextCore, "tag", "add", kCommentTag};
    auto flush = [&](std::vector<std::string>& call) {
        if (call.size() > 4) host.eval(call);
        call.resize(4);
    };
    long line = first_line;
    std::size_t pos = 0;
    while (pos <= lines.size()) {
        if (pos < lines.size() && (lines[pos] == '!' || lines[pos] == '#')) {
            std::vector<std::string>& call = lines[pos] == '!' ? header : comment;
            call.push_back(line_start(line));
            call.push_back(line_end(line));
            if (call.size() >= 4 + 2 * kRangesPerCall) flush(call);
        }
        const std::size_t next = lines.find('\n', pos);
        if (next == std::string_view::npos) break;
        pos = next + 1;
        ++line;
    }
    flush(header);
    flush(comment);
}

// Re-tags the lines first_line..last_line by the whole-text rule. The tags are removed
// up to the start of the following line, so a tag that an insertion carried onto the
// line break is gone too.
void retag_lines(tk::Host& host, long first_line, long last_line) {
    for (const char* tag : {kHeaderTag, kCommentTag})
        core(host, {"tag", "remove", tag, line_start(first_line), line_start(last_line + 1)});
    tag_lines(host, first_line, core(host, {"get", line_start(first_line), line_end(last_line)}));
}

// Places the two marks around the lines that the change given by its words (the
// subcommand first) may touch: from the start of the first line of every index it
// names to the farthest end of the ranges it replaces or deletes. Returns the words
// with every index read as line.column (all of them, or none when one cannot be read:
// the change then fails with the widget's own message).
tk::CommandArgs bracket_change(tk::Host& host, tk::CommandArgs words) {
    auto resolve = [&](const std::string& index) {
        return parse_index(core(host, {"index", index}));
    };
    TextPos first, last;
    try {
        const std::string& op = words.at(0);
        // insert: one index, then the text and tags; delete: pairs of indices, a lone
        // last index meaning one character; replace: one pair, then the new text.
        const std::size_t count = op[0] == 'i' ? 1 : op[0] == 'r' ? 2 : words.size() - 1;
        std::vector<std::string> read;
        std::vector<TextPos> at;
        for (std::size_t i = 1; i <= count; ++i) {
            read.push_back(core(host, {"index", words.at(i)}));
            at.push_back(parse_index(read.back()));
        }
        first = last = at.at(0);
        if (op[0] != 'i') {
            for (std::size_t i = 0; i < count; i += 2) {
                const TextPos to = i + 1 < count ? at[i + 1] : resolve(read[i] + " + 1 chars");
                first = std::min(first, at[i]);
                last = std::max({last, at[i], to});
            }
        }
        // Text inserted at the end (by insert or replace) goes before the final line
        // break: the line it joins is the last one, not the empty one after it.
        if (first >= resolve("end")) {
            first = resolve("end - 1 chars");
            last = std::max(last, first);
        }
        std::copy(read.begin(), read.end(), words.begin() + 1);
    } catch (const std::exception&) {
        // An index the widget cannot read: the change fails as well. Should it not,
        // the whole text is re-tagged.
        first = TextPos{};
        last = resolve("end");
    }
    core(host, {"mark", "set", kFirstMark, line_start(first.line)});
    core(host, {"mark", "gravity", kFirstMark, "left"});
    core(host,
         {"mark", "set", kLastMark, std::to_string(last.line) + "." + std::to_string(last.column)});
    core(host, {"mark", "gravity", kLastMark, "right"});
    return words;
}

// Re-tags the lines between the two marks, then takes the marks away.
void retag_bracketed(tk::Host& host) {
    const long first = parse_index(core(host, {"index", kFirstMark})).line;
    const long last = parse_index(core(host, {"index", kLastMark})).line;
    core(host, {"mark", "unset", kFirstMark, kLastMark});
    retag_lines(host, first, std::max(first, last));
}

std::string system_reason() {
    return std::strerror(errno);
}

// Replaces the file's content by the bytes as one step: they are written to a new file
// in the same folder, which is then renamed over the old one. On any failure the old
// file stays as it was and the new one is removed.
void replace_file_content(const fs::path& path, std::string_view bytes) {
    std::error_code ec;
    fs::path target = fs::is_symlink(path, ec) ? fs::canonical(path, ec) : path;
    if (ec) target = path;
    const fs::path folder = target.parent_path();
    std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        throw Failure("cannot create a new file in the folder \"" + folder.string() +
                      "\": " + system_reason());
    }
    auto fail = [&](const std::string& what) {
        const std::string reason = system_reason();
        ::unlink(temp.c_str());
        return Failure(what + " \"" + temp + "\": " + reason);
    };
    // The file keeps its permissions (a new one gets the usual ones).
    struct stat old {};
    const mode_t mode = ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            ::close(fd);
            throw fail("cannot write the file");
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) {
        ::close(fd);
        throw fail("cannot write the file");
    }
    if (::close(fd) != 0) throw fail("cannot write the file");
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const std::string reason = system_reason();
        ::unlink(temp.c_str());
        throw Failure("cannot replace the file \"" + target.string() + "\": " + reason);
    }
}

// Tcl holds a NUL character as the two bytes C0 80 (never valid UTF-8 by themselves);
// a raw NUL would cut the text short on its way through the interpreter.
constexpr std::string_view kTclNul = "\xC0\x80";

std::string to_tcl_text(std::string text) {
    if (text.find('\0') == std::string::npos) return text;
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : text) {
        if (c == '\0')
            out.append(kTclNul);
        else
            out.push_back(c);
    }
    return out;
}

std::string from_tcl_text(std::string text) {
    std::size_t at = text.find(kTclNul);
    if (at == std::string::npos) return text;
    std::size_t out = at;
    for (std::size_t i = at; i < text.size(); ++i) {
        if (text.compare(i, kTclNul.size(), kTclNul) == 0) {
            text[out++] = '\0';
            ++i;
        } else {
            text[out++] = text[i];
        }
    }
    text.resize(out);
    return text;
}

// The first item of a tree view selection (a Tcl list), or "" when it is empty.
std::string first_of(tk::Host& host, const std::string& list) {
    if (host.eval({"llength", list}) == "0") return "";
    return host.eval({"lindex", list, "0"});
}

}  // namespace

void EDITOR::make_filetree() {
    const std::shared_ptr<tk::Host>& host = tk_host;
    filetree = tk::make_widget(host, "ttk::frame", main_frame.child_path("filetree"));
    host->eval(
        {"pack", filetree.path(), "-side", "left", "-fill", "y", "-padx", "5", "-pady", "5"});
    file_tree =
        tk::make_widget(host, "ttk::treeview", filetree.child_path("file_tree"), {"-show", "tree"});
    host->eval({"pack", file_tree.path(), "-fill", "y", "-expand", "1"});
    host->create_command(kSelectCommand, [this](const tk::CommandArgs&) {
        on_file_select();
        return std::string();
    });
    host->eval({"bind", file_tree.path(), "<<TreeviewSelect>>", kSelectCommand});
    file_tree.call({"column", "#0", "-width", "120", "-stretch", "0"});
    refresh_file_list();
    file_tree.call({"tag", "configure", kMarkedTag, "-foreground", "red"});
}

void EDITOR::make_texteditor() {
    const std::shared_ptr<tk::Host>& host = tk_host;
    text_frame = tk::make_widget(host, "ttk::frame", main_frame.child_path("text_frame"));
    host->eval({"pack", text_frame.path(), "-side", "right", "-fill", "both", "-expand", "1"});
    text = tk::make_widget(host, "text", text_frame.child_path("text"),
                           {"-wrap", "word", "-font", platform_fonts::kMonospace, "-undo", "1"});
    host->eval({"pack", text.path(), "-fill", "both", "-expand", "1", "-padx", "5", "-pady", "5"});

    // The watching procedure takes the widget's name; the widget keeps working under
    // its own command, which Tk still deletes when the widget goes.
    host->eval({"rename", text.path(), kTextCore});
    host->eval({"proc", text.path(), "args", kTextProcBody});
    host->create_command(kBeforeChange, [this](const tk::CommandArgs& words) {
        tk::CommandArgs change = bracket_change(text.host(), words);
        change.insert(change.begin(), "list");
        return text.host().eval(change);
    });
    host->create_command(kAfterChange, [this](const tk::CommandArgs&) {
        retag_bracketed(text.host());
        return std::string();
    });

    scrollbar = tk::make_widget(host, "ttk::scrollbar", text.child_path("scrollbar"),
                                {"-command", text.path() + " yview"});
    text.call({"configure", "-yscrollcommand", scrollbar.path() + " set"});
    host->eval({"pack", scrollbar.path(), "-side", "right", "-fill", "y"});
}

void EDITOR::refresh_file_list() {
    file_tree.call({"delete", file_tree.call({"children", ""})});
    current_file.reset();
    editing_files.clear();
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(inc_dir)) {
        std::string name = entry.path().filename().string();
        if (name.ends_with(kIncludeSuffix)) names.push_back(std::move(name));
    }
    // Byte order of UTF-8 is the order of the character codes.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        file_tree.call({"insert", "", "end", "-id", name, "-text", name, "-tags", kNormalTag});
}

void EDITOR::on_file_select() {
    tk::Host& host = file_tree.host();
    const std::string filename = first_of(host, file_tree.call({"selection"}));
    // The selection that a cancelled question put back: nothing to load.
    const bool restored = host.eval({"info", "exists", kSelectionRestored}) == "1" &&
                          host.eval({"set", kSelectionRestored}) == "1";
    host.eval({"set", kSelectionRestored, "0"});
    if (restored && filename == current_file.value_or("")) return;
    if (filename.empty()) return;

    // Back to the file shown, without loading it; the <<TreeviewSelect>> this causes
    // comes later and is let through above.
    auto restore_selection = [&] {
        host.eval({"set", kSelectionRestored, "1"});
        file_tree.call(
            {"selection", "set", current_file ? host.eval({"list", *current_file}) : ""});
        if (!current_file) return;
        file_tree.call({"focus", *current_file});
        file_tree.call({"see", *current_file});
    };

    // The whole file is read and decoded before anything on the screen changes.
    std::string content;
    try {
        const fs::path path = fs::path(inc_dir) / filename;
        if (fs::is_directory(path)) throw Failure("\"" + path.string() + "\" is a folder");
        content = to_tcl_text(read_text_file(path.string()));
    } catch (const std::exception& e) {
        dialogs().show_error(kErrorTitle, kLoadErrorText + std::string(e.what()));
        restore_selection();
        return;
    }
    if (!settle_unsaved_edits()) {
        restore_selection();
        return;
    }
    // Saved or discarded: the file left has no unsaved edits any more.
    if (current_file) clear_editing_flag(*current_file);

    // Replacing the whole text needs no undo record: the history is cleared anyway.
    core(host, {"configure", "-undo", "0"});
    core(host, {"delete", "1.0", "end"});
    core(host, {"insert", "end", content});
    current_file = filename;
    core(host, {"edit", "modified", "0"});
    host.eval({"wm", "title", root.path(), kEditingTitle + filename});
    core(host, {"edit", "reset"});
    core(host, {"configure", "-undo", "1"});
    core(host, {"mark", "set", "insert", "1.0"});
    core(host, {"see", "1.0"});
    // The whole-text rule on the text just read, without reading it back.
    for (const char* tag : {kHeaderTag, kCommentTag})
        core(host, {"tag", "remove", tag, "1.0", "end"});
    tag_lines(host, 1, content);
}

void EDITOR::highlight_syntax() {
    tk::Host& host = text.host();
    for (const char* tag : {kHeaderTag, kCommentTag})
        core(host, {"tag", "remove", tag, "1.0", "end"});
    tag_lines(host, 1, core(host, {"get", "1.0", "end - 1 chars"}));
}

void EDITOR::on_text_modified() {
    if (!current_file) return;
    tk::Host& host = text.host();
    if (core(host, {"edit", "modified"}) != "1") return;
    set_editing_flag(*current_file);
    // The tags need nothing here: every change re-tagged the lines it touched.
    core(host, {"edit", "modified", "0"});
}

void EDITOR::ctrl_s_save() {
    save_file();
}

void EDITOR::save_file() {
    if (!current_file) {
        dialogs().show_warning(kWarningTitle, kNoFileText);
        return;
    }
    tk::Host& host = text.host();
    try {
        replace_file_content(fs::path(inc_dir) / *current_file,
                             saved_form(from_tcl_text(core(host, {"get", "1.0", "end"}))));
    } catch (const std::exception& e) {
        dialogs().show_error(kErrorTitle, kSaveErrorText + std::string(e.what()));
        return;
    }
    clear_editing_flag(*current_file);
    core(host, {"edit", "modified", "0"});
}

void EDITOR::set_editing_flag(const std::string& filename) {
    if (!editing_files.insert(filename).second) return;
    file_tree.call({"item", filename, "-text", filename + kEditingMark, "-tags", kMarkedTag});
}

void EDITOR::clear_editing_flag(const std::string& filename) {
    if (editing_files.erase(filename) == 0) return;
    file_tree.call({"item", filename, "-text", filename, "-tags", kNormalTag});
}

bool EDITOR::settle_unsaved_edits() {
    if (!current_file || !text.exists()) return true;
    tk::Host& host = text.host();
    auto unsaved = [&] {
        return editing_files.count(*current_file) != 0 || core(host, {"edit", "modified"}) == "1";
    };
    if (!unsaved()) return true;
    const std::string question =
        "「" + *current_file + "」は変更されています。\n変更を保存しますか？";
    switch (dialogs().ask_save_discard_cancel(kUnsavedTitle, question)) {
        case SaveChoice::save:
            save_file();
            // A failed save (its box already shown) cancels the action.
            return !unsaved();
        case SaveChoice::discard:
            return true;
        case SaveChoice::cancel:
            break;
    }
    return false;
}
