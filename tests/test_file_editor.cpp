// The editor's first tab on real widgets (needs a display; CI runs under xvfb-run):
// the include file list, loading, the header and comment tags while the text changes,
// the edit mark, saving, and the question before unsaved edits would be dropped.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "functions/textops.h"
#include "main.h"
#include "support.h"
#include "tk/dialogs.h"

namespace fs = std::filesystem;
using testing_support::KeepWorkingDir;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

// Boxes are recorded; the three-way question takes its answers from a queue.
struct DialogLog {
    std::vector<std::string> boxes;  // "kind|title|text"
    std::deque<SaveChoice> answers;
    int questions = 0;
};

class FakeDialogs : public Dialogs {
public:
    explicit FakeDialogs(DialogLog& log) : log_(log) {}
    void show_error(const std::string& t, const std::string& x) override { add("error", t, x); }
    void show_info(const std::string& t, const std::string& x) override { add("info", t, x); }
    void show_warning(const std::string& t, const std::string& x) override { add("warning", t, x); }
    bool ask_yes_no(const std::string&, const std::string&) override { return false; }
    SaveChoice ask_save_discard_cancel(const std::string& t, const std::string& x) override {
        ++log_.questions;
        add("question", t, x);
        if (log_.answers.empty()) {
            ADD_FAILURE() << "unexpected question: " << x;
            return SaveChoice::cancel;
        }
        SaveChoice answer = log_.answers.front();
        log_.answers.pop_front();
        return answer;
    }
    std::string choose_folder(const std::string&) override { return ""; }

private:
    void add(const char* kind, const std::string& t, const std::string& x) {
        log_.boxes.push_back(std::string(kind) + "|" + t + "|" + x);
    }
    DialogLog& log_;
};

// Each line of the text that begins with the character, as the widget's index pairs.
std::vector<std::string> rule_ranges(tk::Host& host, const std::string& text, char first) {
    std::vector<std::string> ranges;
    std::vector<std::string_view> lines = split_view(text, '\n');
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty() || lines[i][0] != first) continue;
        const std::string start = std::to_string(i + 1) + ".0";
        ranges.push_back(start);
        ranges.push_back(host.eval({"::solvanto::text_core", "index", start + " lineend"}));
    }
    return ranges;
}

std::vector<std::string> words_of(tk::Host& host, const std::string& list) {
    std::vector<std::string> words;
    const int n = std::stoi(host.eval({"llength", list}));
    for (int i = 0; i < n; ++i) words.push_back(host.eval({"lindex", list, std::to_string(i)}));
    return words;
}

// The editor window of a deck "model.inp" whose include folder holds the given files.
class FileEditorTab : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_DISPLAY();
        inp_ = (dir_ / "model.inp").string();
        inc_ = dir_ / "model" / "include";
        fs::create_directories(inc_);
        previous_ = set_dialogs(std::make_unique<FakeDialogs>(log_));
    }
    void TearDown() override {
        editor_.reset();
        if (previous_) set_dialogs(std::move(previous_));
    }

    // The editor alone, or the whole application object of a window-mode pass
    // (which the run button needs for the run control file).
    void make_editor(bool whole_app = false) {
        if (whole_app) {
            write_file(inp_, "*NODE\n1, 0, 0, 0\n");
            editor_ =
                std::make_shared<Solvanto>(inp_, dir_.str(), "solver", std::monostate{}, false);
        } else {
            editor_ = std::make_shared<EDITOR>(inp_, "solver", true);
        }
        host().eval({"wm", "geometry", ".", "580x500+100+100"});
    }
    // The editor with its window built and shown.
    void open_window() {
        make_editor();
        editor_->make_window();
        settle();
    }
    tk::Host& host() { return *editor_->tk_host; }
    void settle() { host().eval({"update"}); }
    std::string text() { return editor_->text.call({"get", "1.0", "end - 1 chars"}); }

    void select(const std::string& name) {
        editor_->file_tree.call({"selection", "set", host().eval({"list", name})});
        settle();
    }
    // Keys through the event queue, as the user types them (a keysym per key).
    void keys(const std::string& at, const std::vector<std::string>& keysyms) {
        host().eval({"focus", "-force", editor_->text.path()});
        editor_->text.call({"mark", "set", "insert", at});
        for (const std::string& k : keysyms) {
            host().eval({"event", "generate", editor_->text.path(), "<KeyPress>", "-keysym", k,
                         "-when", "tail"});
        }
        settle();
    }
    std::string item_text(const std::string& name) {
        return editor_->file_tree.call({"item", name, "-text"});
    }
    std::string item_tags(const std::string& name) {
        return editor_->file_tree.call({"item", name, "-tags"});
    }
    bool modified() { return editor_->text.call({"edit", "modified"}) == "1"; }
    std::string title() { return host().eval({"wm", "title", "."}); }
    void expect_tags_follow_rule(const std::string& where) {
        const std::string now = text();
        EXPECT_EQ(words_of(host(), editor_->text.call({"tag", "ranges", "header"})),
                  rule_ranges(host(), now, '!'))
            << where << "\n"
            << now;
        EXPECT_EQ(words_of(host(), editor_->text.call({"tag", "ranges", "comment"})),
                  rule_ranges(host(), now, '#'))
            << where << "\n"
            << now;
    }

    TempDir dir_;
    std::string inp_;
    fs::path inc_;
    DialogLog log_;
    std::unique_ptr<Dialogs> previous_;
    std::shared_ptr<EDITOR> editor_;
};

const std::string kNodeFile =
    "!NODE, NGRP=NALL\n"
    "1, 0.0, 0.0, 0.0\n"
    "# a comment\n"
    "2, 1.0, 0.0, 0.0\n"
    "  !not a header\n"
    "3, 1.0, 1.0, 0.0 # no comment\n"
    "!ELEMENT, TYPE=341\n"
    "1, 1, 2, 3\n";

}  // namespace

TEST_F(FileEditorTab, ListsTheMeshFilesByCharacterCode) {
    for (const char* name : {"NODE.msh", "b.msh", "EGROUP.msh", "x.MSH", "notes.txt"})
        write_file(inc_ / name, "x\n");
    open_window();
    tk::Host& h = host();
    EXPECT_EQ(words_of(h, editor_->file_tree.call({"children", ""})),
              (std::vector<std::string>{"EGROUP.msh", "NODE.msh", "b.msh"}));
    EXPECT_EQ(item_text("NODE.msh"), "NODE.msh");
    EXPECT_EQ(item_tags("NODE.msh"), "normal");
    EXPECT_EQ(editor_->file_tree.call({"tag", "configure", "red", "-foreground"}), "red");
    EXPECT_FALSE(editor_->current_file);
    EXPECT_EQ(text(), "");
    EXPECT_EQ(title(), "エディタ");
}

TEST_F(FileEditorTab, LoadDecodesLineEndsKeepsTheMarkOfBytesAndTagsByTheRule) {
    write_file(inc_ / "node.msh",
               "\xEF\xBB\xBF!BOM line\r\n!NODE\r\n1, 0, 0, 0\r#c\n2, 1, 0, 0\r\n");
    open_window();
    select("node.msh");
    EXPECT_EQ(editor_->current_file, "node.msh");
    EXPECT_EQ(text(), "\xEF\xBB\xBF!BOM line\n!NODE\n1, 0, 0, 0\n#c\n2, 1, 0, 0\n");
    EXPECT_EQ(title(), "Editing: node.msh");
    // The line after the byte-order mark does not begin with "!".
    EXPECT_EQ(editor_->text.call({"tag", "ranges", "header"}), "2.0 2.5");
    EXPECT_EQ(editor_->text.call({"tag", "ranges", "comment"}), "4.0 4.2");
    // The load marks nothing, and leaves nothing to undo.
    EXPECT_TRUE(editor_->editing_files.empty());
    EXPECT_EQ(item_text("node.msh"), "node.msh");
    EXPECT_FALSE(modified());
    host().eval({"event", "generate", editor_->text.path(), "<<Undo>>"});
    settle();
    EXPECT_EQ(text(), "\xEF\xBB\xBF!BOM line\n!NODE\n1, 0, 0, 0\n#c\n2, 1, 0, 0\n");
    EXPECT_TRUE(editor_->editing_files.empty());
}

// Every kind of change keeps the tags equal to those of the whole-text rule, checked
// after each step, then after undoing and redoing every step.
TEST_F(FileEditorTab, TagsFollowTheRuleThroughEditsUndoAndRedo) {
    write_file(inc_ / "node.msh", kNodeFile);
    open_window();
    select("node.msh");
    expect_tags_follow_rule("after load");
    struct Step {
        const char* what;
        std::function<void()> apply;
    };
    auto call = [&](std::vector<std::string> words) {
        return [this, words] {
            editor_->text.call(words);
            settle();
        };
    };
    auto typed = [&](std::string at, std::vector<std::string> keysyms) {
        return [this, at, keysyms] { keys(at, keysyms); };
    };
    const Step steps[] = {
        {"a data line becomes a header", typed("2.0", {"exclam"})},
        {"a header is no longer one", typed("2.1", {"BackSpace"})},
        {"a comment typed at a line start", typed("4.0", {"numbersign"})},
        {"a header split in two", typed("1.6", {"Return"})},
        {"the second half made a header", typed("2.0", {"exclam"})},
        {"typing at a header's end", typed("1.end", {"a", "b"})},
        {"a header joined with the line below", typed("1.end", {"Delete"})},
        {"a data line joined onto a header", call({"delete", "7.end", "8.0"})},
        {"a line break inserted before a header", call({"insert", "1.0", "\n"})},
        {"several lines pasted", call({"insert", "3.2", "x\n!new\n#new\ny"})},
        {"lines with headers deleted", call({"delete", "2.0", "5.0"})},
        {"a replaced range", call({"replace", "1.0", "3.1", "#r\n!r\nq"})},
        {"two ranges deleted at once", call({"delete", "1.0", "1.1", "3.0", "4.0"})},
        {"text inserted at the end", call({"insert", "end", "\n!tail\n#tail"})},
        {"lines put at the end by a replace", call({"replace", "end", "end", "\n!r\n#r"})},
        {"a header inserted with a tag", call({"insert", "2.0", "!x\n", "header"})},
        {"the last character deleted", call({"delete", "end - 2 chars"})},
        {"abbreviated subcommands", call({"ins", "1.0", "!"})},
        {"everything deleted", call({"delete", "1.0", "end"})},
        {"a new text typed", typed("1.0", {"exclam", "a", "Return", "numbersign", "b"})},
    };
    for (const Step& step : steps) {
        editor_->text.call({"edit", "separator"});
        step.apply();
        expect_tags_follow_rule(step.what);
    }
    for (int i = 0; i < 40 && editor_->text.call({"edit", "canundo"}) == "1"; ++i) {
        editor_->text.call({"edit", "undo"});
        settle();
        expect_tags_follow_rule("undo " + std::to_string(i));
    }
    EXPECT_EQ(text(), kNodeFile);
    for (int i = 0; i < 40 && editor_->text.call({"edit", "canredo"}) == "1"; ++i) {
        host().eval({"event", "generate", editor_->text.path(), "<<Redo>>"});
        settle();
        expect_tags_follow_rule("redo " + std::to_string(i));
    }
    EXPECT_EQ(text(), "!a\n#b");
}

// The watching procedure changes nothing of what an edit does: the same edits on a
// plain text widget leave the same text. (Tk finds the start of a word one character
// too early when a mark sits there, so the editor's own marks must not be in the text
// when an edit's indices are read, nor stay there after it.)
TEST_F(FileEditorTab, EditsDoWhatTheyDoOnAPlainWidget) {
    write_file(inc_ / "a.msh", "!a\n#cDFKai-S\n");
    open_window();
    select("a.msh");
    tk::Host& h = host();
    h.eval({"text", ".plain", "-undo", "1"});
    h.eval({".plain", "insert", "end", text()});
    struct Case {
        const char* what;
        std::vector<std::string> words;
    } cases[] = {
        {"a deletion up to the start of a word", {"delete", "2.0", "2.6 wordstart"}},
        {"a mark put before a word", {"insert", "2.1", "#"}},
        {"a deletion from the start of that word", {"delete", "2.3 wordstart", "2.3"}},
        {"a replace of a word", {"replace", "2.4 wordstart", "2.4 wordend", "!x"}},
        {"two ranges at once", {"delete", "1.1 wordstart", "1.2", "2.2 wordstart", "2.3"}},
    };
    for (const Case& c : cases) {
        editor_->text.call(c.words);
        std::vector<std::string> plain{".plain"};
        plain.insert(plain.end(), c.words.begin(), c.words.end());
        h.eval(plain);
        EXPECT_EQ(text(), h.eval({".plain", "get", "1.0", "end - 1 chars"})) << c.what;
        expect_tags_follow_rule(c.what);
    }
}

TEST_F(FileEditorTab, TypingMarksTheFileAndCtrlSClearsTheMark) {
    write_file(inc_ / "a.msh", "!NODE\n1, 0, 0, 0\n");
    open_window();
    // Before any file is loaded typing marks nothing.
    keys("1.0", {"z"});
    EXPECT_TRUE(editor_->editing_files.empty());
    select("a.msh");
    EXPECT_EQ(text(), "!NODE\n1, 0, 0, 0\n");
    EXPECT_TRUE(editor_->editing_files.empty());

    keys("2.1", {"1"});
    EXPECT_EQ(editor_->editing_files, std::set<std::string>{"a.msh"});
    EXPECT_EQ(item_text("a.msh"), "a.msh [編集中]");
    EXPECT_EQ(item_tags("a.msh"), "red");
    EXPECT_FALSE(modified());  // cleared so that the next change is noticed

    host().eval({"event", "generate", editor_->text.path(), "<Control-Key-s>"});
    settle();
    EXPECT_TRUE(editor_->editing_files.empty());
    EXPECT_EQ(item_text("a.msh"), "a.msh");
    EXPECT_EQ(item_tags("a.msh"), "normal");
    EXPECT_EQ(read_file(inc_ / "a.msh"), "!NODE\r\n11, 0, 0, 0\r\n");
    keys("1.0", {"exclam"});
    EXPECT_EQ(item_text("a.msh"), "a.msh [編集中]");

    // Ctrl+S from the settings tab saves the file of the first tab.
    editor_->notebook.call({"select", editor_->setting_tab.path()});
    host().eval({"focus", "-force", editor_->setting_tab.path()});
    host().eval({"event", "generate", editor_->setting_tab.path(), "<Control-Key-s>"});
    settle();
    EXPECT_EQ(read_file(inc_ / "a.msh"), "!!NODE\r\n11, 0, 0, 0\r\n");
    EXPECT_TRUE(editor_->editing_files.empty());
    EXPECT_TRUE(log_.boxes.empty());
}

TEST_F(FileEditorTab, CtrlSWithoutAFileWarnsAndWritesNothing) {
    write_file(inc_ / "a.msh", "1\n");
    open_window();
    keys("1.0", {"z"});
    editor_->ctrl_s_save();
    EXPECT_EQ(log_.boxes,
              std::vector<std::string>{"warning|Warning|ファイルが選択されていません。"});
    EXPECT_EQ(read_file(inc_ / "a.msh"), "1\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(inc_), fs::directory_iterator()), 1);
}

// The saved file: CR LF line ends, no trailing white space, and exactly one final line
// break.
TEST_F(FileEditorTab, SavedFileEndsWithOneLineBreakAfterItsLastText) {
    struct Case {
        const char* shown;
        const char* saved;
    } cases[] = {
        {"!NODE\n1, 0, 0, 0", "!NODE\r\n1, 0, 0, 0\r\n"},
        {"!NODE\n1, 0, 0, 0\n\n\n", "!NODE\r\n1, 0, 0, 0\r\n"},
        {"a \t\n \n\xE3\x80\x80\xC2\xA0\xE2\x80\xA8 \n", "a\r\n"},  // U+3000, U+00A0, U+2028
        {"  indented\n\nkept inside\t\n", "  indented\r\n\r\nkept inside\r\n"},
        {"\xEF\xBB\xBF!x", "\xEF\xBB\xBF!x\r\n"},  // the byte-order mark is text
        {"x\xE2\x80\x8B", "x\xE2\x80\x8B\r\n"},    // U+200B is not white space
        {" \n\xE3\x80\x80\n", ""},
    };
    write_file(inc_ / "a.msh", "old\n");
    write_file(inc_ / "b.msh", std::string("1\0x\n2\xF0\x9F\x98\x80   \n\n", 14));
    open_window();
    select("a.msh");
    for (const Case& c : cases) {
        editor_->text.call({"delete", "1.0", "end"});
        editor_->text.call({"insert", "1.0", c.shown});
        editor_->save_file();
        EXPECT_EQ(read_file(inc_ / "a.msh"), c.saved) << c.shown;
    }
    // A save without changes rewrites the file the same way and marks nothing; every
    // character comes back as it was read (a NUL, a character beyond U+FFFF).
    select("b.msh");
    editor_->save_file();
    EXPECT_EQ(read_file(inc_ / "b.msh"), std::string("1\0x\r\n2\xF0\x9F\x98\x80\r\n", 12));
    EXPECT_TRUE(editor_->editing_files.empty());
    EXPECT_TRUE(log_.boxes.empty());
    // Only the files themselves are left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(inc_), fs::directory_iterator()), 2);
}

namespace {

// While it lives, the calling thread loses the capabilities that let the superuser
// write where the permissions say no (tests may run as root).
class NoPermissionOverride {
public:
    NoPermissionOverride() {
        if (geteuid() != 0) return;
        if (syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        const unsigned mask =
            (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
        reduced[0].effective &= ~mask;
        active_ = syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~NoPermissionOverride() {
        if (active_) syscall(SYS_capset, &header_, saved_);
    }

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool active_ = false;
};

// While it lives, no file of this process may grow beyond the given size: a write
// past it fails as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

}  // namespace

// A failed save keeps the old file whole and leaves no new file behind; the mark and
// the modified flag stay, and the box names the failure.
TEST_F(FileEditorTab, FailedSaveKeepsTheOldFileWhole) {
    const std::string old_text = "!NODE\n" + std::string(20000, '1') + "\n";
    write_file(inc_ / "a.msh", old_text);
    open_window();
    select("a.msh");
    keys("2.0", {"2"});
    ASSERT_EQ(item_text("a.msh"), "a.msh [編集中]");
    keys("2.0", {"3"});  // the flag was cleared by the mark; set it again
    ASSERT_FALSE(modified());
    editor_->text.call({"insert", "end", "x"});
    ASSERT_TRUE(modified());

    struct Case {
        const char* what;
        std::function<void()> save;
        const char* reason;
    } cases[] = {
        {"a folder that refuses writing",
         [&] {
             fs::permissions(inc_, fs::perms::owner_read | fs::perms::owner_exec);
             {
                 NoPermissionOverride no_override;
                 editor_->save_file();
             }
             fs::permissions(inc_, fs::perms::owner_all);
         },
         "Permission denied"},
        {"a write that fails half-way",
         [&] {
             FileSizeLimit limit(4096);
             editor_->save_file();
         },
         "File too large"},
    };
    for (const Case& c : cases) {
        log_.boxes.clear();
        c.save();
        EXPECT_EQ(read_file(inc_ / "a.msh"), old_text) << c.what;
        EXPECT_EQ(std::distance(fs::directory_iterator(inc_), fs::directory_iterator()), 1)
            << c.what;
        ASSERT_EQ(log_.boxes.size(), 1u) << c.what;
        EXPECT_TRUE(log_.boxes[0].starts_with("error|Error|保存中にエラー:\n")) << log_.boxes[0];
        EXPECT_TRUE(contains(log_.boxes[0], c.reason)) << log_.boxes[0];
        EXPECT_EQ(item_text("a.msh"), "a.msh [編集中]") << c.what;
        EXPECT_TRUE(modified()) << c.what;
    }
    // The next save that can write does.
    editor_->save_file();
    EXPECT_EQ(read_file(inc_ / "a.msh"), "!NODE\r\n32" + std::string(20000, '1') + "\r\nx\r\n");
    EXPECT_EQ(item_text("a.msh"), "a.msh");
}

// A file that cannot be loaded leaves the file shown as it was; Ctrl+S then saves that
// file with the text shown.
TEST_F(FileEditorTab, FailedLoadLeavesThePreviousFileInPlace) {
    write_file(inc_ / "a.msh", "!A\n1\n");
    write_file(inc_ / "bad.msh", "!B\n\xFF\xFE\n");
    fs::create_directories(inc_ / "folder.msh");
    write_file(inc_ / "gone.msh", "x\n");
    open_window();
    fs::remove(inc_ / "gone.msh");
    select("a.msh");
    keys("2.0", {"7"});
    editor_->text.call({"edit", "separator"});
    const char* failing[] = {"bad.msh", "folder.msh", "gone.msh"};
    for (const char* name : failing) {
        log_.boxes.clear();
        select(name);
        ASSERT_EQ(log_.boxes.size(), 1u) << name;
        EXPECT_TRUE(log_.boxes[0].starts_with("error|Error|ファイルを開けませんでした:\n")) << name;
        EXPECT_TRUE(contains(log_.boxes[0], name)) << log_.boxes[0];
        EXPECT_EQ(text(), "!A\n71\n") << name;
        EXPECT_EQ(editor_->current_file, "a.msh") << name;
        EXPECT_EQ(title(), "Editing: a.msh") << name;
        EXPECT_EQ(item_text("a.msh"), "a.msh [編集中]") << name;
        // The list shows the file in the editor again.
        EXPECT_EQ(editor_->file_tree.call({"selection"}), "a.msh") << name;
    }
    EXPECT_EQ(log_.questions, 0);
    // The undo history is still that of a.msh.
    editor_->text.call({"edit", "undo"});
    EXPECT_EQ(text(), "!A\n1\n");
    editor_->text.call({"edit", "redo"});
    editor_->ctrl_s_save();
    EXPECT_EQ(read_file(inc_ / "a.msh"), "!A\r\n71\r\n");
}

// Selecting another file while the text holds unsaved edits asks first.
TEST_F(FileEditorTab, SelectingAnotherFileAsksAboutUnsavedEdits) {
    struct Case {
        SaveChoice answer;
        const char* shown;   // the text afterwards
        const char* a_file;  // a.msh on disk afterwards
        bool a_marked;
    } cases[] = {
        {SaveChoice::save, "!B\n", "!A\r\n51\r\n", false},
        {SaveChoice::discard, "!B\n", "!A\n1\n", false},
        {SaveChoice::cancel, "!A\n51\n", "!A\n1\n", true},
    };
    for (const Case& c : cases) {
        log_ = DialogLog{};
        write_file(inc_ / "a.msh", "!A\n1\n");
        write_file(inc_ / "b.msh", "!B\n");
        open_window();
        select("b.msh");
        select("a.msh");  // nothing to ask: b.msh was not changed
        EXPECT_EQ(log_.questions, 0);
        keys("2.0", {"5"});
        log_.answers = {c.answer};
        log_.questions = 0;
        select("b.msh");
        EXPECT_EQ(log_.questions, 1);
        ASSERT_FALSE(log_.boxes.empty());
        EXPECT_TRUE(contains(log_.boxes.back(), "a.msh")) << log_.boxes.back();
        EXPECT_EQ(text(), c.shown);
        EXPECT_EQ(read_file(inc_ / "a.msh"), c.a_file);
        EXPECT_EQ(editor_->editing_files.count("a.msh") == 1, c.a_marked);
        EXPECT_EQ(item_text("a.msh"), c.a_marked ? "a.msh [編集中]" : "a.msh");
        const std::string shown_file = c.answer == SaveChoice::cancel ? "a.msh" : "b.msh";
        EXPECT_EQ(editor_->current_file, shown_file);
        EXPECT_EQ(editor_->file_tree.call({"selection"}), shown_file);
        EXPECT_EQ(title(), "Editing: " + shown_file);
        // Nothing more is asked once the selection has settled.
        settle();
        EXPECT_EQ(log_.questions, 1);
        editor_.reset();
    }
}

// A save that fails when the question is answered "save" cancels the selection.
TEST_F(FileEditorTab, FailedSaveBeforeAnotherFileKeepsTheEdits) {
    write_file(inc_ / "a.msh", "!A\n");
    write_file(inc_ / "b.msh", "!B\n");
    open_window();
    select("a.msh");
    keys("1.end", {"x"});
    log_.answers = {SaveChoice::save};
    {
        FileSizeLimit limit(1);
        select("b.msh");
    }
    EXPECT_EQ(text(), "!Ax\n");
    EXPECT_EQ(editor_->current_file, "a.msh");
    EXPECT_EQ(read_file(inc_ / "a.msh"), "!A\n");
    EXPECT_EQ(item_text("a.msh"), "a.msh [編集中]");
    EXPECT_EQ(editor_->file_tree.call({"selection"}), "a.msh");
}

// "実行", "閉じる" and the close box ask too: save saves and goes on, discard goes on
// with the file as last saved, cancel leaves the window as it was.
TEST_F(FileEditorTab, RunCloseAndCloseBoxAskAboutUnsavedEdits) {
    KeepWorkingDir keep;
    fs::current_path(dir_.path());
    struct Button {
        const char* name;
        std::vector<std::string> press;
        bool ends_program;
    } buttons[] = {
        {"実行", {".frame_cvtbtn.cvtbtn", "invoke"}, false},
        {"閉じる", {".frame_cvtbtn.quitbtn", "invoke"}, true},
        {"close box", {"eval", "[wm protocol . WM_DELETE_WINDOW]"}, true},
    };
    for (const Button& button : buttons) {
        for (SaveChoice answer : {SaveChoice::save, SaveChoice::discard, SaveChoice::cancel}) {
            const std::string where =
                std::string(button.name) + " " + std::to_string(static_cast<int>(answer));
            write_file(inc_ / "a.msh", "!A\n");
            fs::remove(dir_ / "hecmw_ctrl.dat");
            make_editor(true);
            bool still_open_after_cancel = false;
            host().create_command("test_step", [&](const tk::CommandArgs&) {
                select("a.msh");
                keys("1.end", {"x"});
                log_.answers = {answer};
                log_.questions = 0;
                host().eval(button.press);
                // "実行" went on (the event loop ends); "閉じる" went on by throwing.
                if (answer != SaveChoice::cancel) return std::string();
                still_open_after_cancel = text() == "!Ax\n" &&
                                          editor_->editing_files.count("a.msh") == 1 &&
                                          editor_->current_file == "a.msh";
                // Then leave for good, dropping the edits.
                log_.answers = {SaveChoice::discard};
                host().eval(button.press);
                return std::string();
            });
            host().eval({"after", "0", "test_step"});
            if (button.ends_program) {
                EXPECT_THROW(editor_->editor(), ProgramExit) << where;
                EXPECT_FALSE(fs::exists(dir_ / "hecmw_ctrl.dat")) << where;
            } else {
                EXPECT_NO_THROW(editor_->editor()) << where;
                EXPECT_TRUE(fs::exists(dir_ / "hecmw_ctrl.dat")) << where;
            }
            EXPECT_EQ(log_.questions, answer == SaveChoice::cancel ? 2 : 1) << where;
            EXPECT_EQ(still_open_after_cancel, answer == SaveChoice::cancel) << where;
            EXPECT_EQ(read_file(inc_ / "a.msh"), answer == SaveChoice::save ? "!Ax\r\n" : "!A\n")
                << where;
            editor_.reset();
        }
    }
}

// Without unsaved edits nothing is asked.
TEST_F(FileEditorTab, RunWithoutEditsAsksNothing) {
    KeepWorkingDir keep;
    fs::current_path(dir_.path());
    write_file(inc_ / "a.msh", "!A\n");
    make_editor(true);
    host().create_command("test_step", [&](const tk::CommandArgs&) {
        select("a.msh");
        keys("1.end", {"x"});
        editor_->save_file();
        host().eval({".frame_cvtbtn.cvtbtn", "invoke"});
        return std::string();
    });
    host().eval({"after", "0", "test_step"});
    EXPECT_NO_THROW(editor_->editor());
    EXPECT_EQ(log_.questions, 0);
    EXPECT_EQ(read_file(inc_ / "a.msh"), "!Ax\r\n");
}

namespace {

// The values of one node's record in a result file of the stand-in solver.
std::vector<double> node_record(const std::string& result, long long id) {
    std::vector<std::string_view> lines = split_view(result, '\n');
    std::size_t at = 0;
    while (at < lines.size() && trim_space(lines[at]) != "REACTION_FORCE") ++at;
    for (++at; at < lines.size(); ++at) {
        if (trim_space(lines[at]) != std::to_string(id)) continue;
        std::vector<double> values;
        for (std::size_t k = at + 1; k < lines.size() && values.size() < 6; ++k)
            for (std::string_view f : split_space(lines[k]))
                values.push_back(std::stod(std::string(f)));
        return values;
    }
    return {};
}

}  // namespace

// The model folder that the program wrote: node.msh opened in the editor, one
// coordinate changed and saved; the stand-in solver run there reads the new value.
TEST(FileEditorModel, SavedCoordinateReachesTheSolver) {
    REQUIRE_DISPLAY();
    TempDir dir;
    KeepWorkingDir keep;
    const std::string inp = (dir / "beam.inp").string();
    fs::copy_file(fs::path(SOLVANTO_SOURCE_DIR) / "examples" / "beam.inp", inp);
    std::string out_dir;
    {
        auto app = std::make_shared<Solvanto>(inp, dir.str(), SOLVANTO_STANDIN_DIR,
                                              NoGuiOption{true}, false);
        app->convert();
        app->out_msh();
        fs::current_path(app->out_dir);
        app->write_part_dat();
        out_dir = app->out_dir;
    }
    const fs::path node_file = fs::path(out_dir) / "include" / "node.msh";
    ASSERT_TRUE(fs::exists(node_file));
    DialogLog log;
    auto previous = set_dialogs(std::make_unique<FakeDialogs>(log));
    {
        EDITOR editor(inp, SOLVANTO_STANDIN_DIR, true);
        editor.make_window();
        tk::Host& host = *editor.tk_host;
        host.eval({"update"});
        editor.file_tree.call({"selection", "set", "node.msh"});
        host.eval({"update"});
        ASSERT_EQ(editor.current_file, "node.msh");
        // Node 2 lies at x = 25: it becomes 40 (the line reads " 2, 25.0,0.0,0.0").
        const std::string at = editor.text.call({"search", "-regexp", "^ 2, 25\\.0,", "1.0"});
        ASSERT_FALSE(at.empty());
        editor.text.call({"replace", at + " + 4 chars", at + " + 8 chars", "40.0"});
        host.eval({"update"});
        EXPECT_EQ(editor.editing_files, std::set<std::string>{"node.msh"});
        host.eval({"focus", "-force", editor.text.path()});
        host.eval({"event", "generate", editor.text.path(), "<Control-Key-s>"});
        host.eval({"update"});
        EXPECT_TRUE(editor.editing_files.empty());
    }
    set_dialogs(std::move(previous));
    EXPECT_TRUE(log.boxes.empty());
    const std::string saved = read_file(node_file);
    EXPECT_TRUE(saved.ends_with("\r\n") && !saved.ends_with("\r\n\r\n"));

    const std::string solver = (fs::path(SOLVANTO_STANDIN_DIR) / "fistr1").string();
    auto run = testing_support::run_program(solver, {"-t", "1"}, out_dir);
    EXPECT_EQ(run.status, 0);
    ASSERT_TRUE(run.out.ends_with(" FrontISTR Completed !!\n")) << run.out;
    const fs::path result = fs::path(out_dir) / "fstrRES" / "STEP1";
    ASSERT_TRUE(fs::exists(result));
    std::string result_text;
    for (const auto& entry : fs::directory_iterator(result)) result_text = read_file(entry.path());
    const std::vector<double> node2 = node_record(result_text, 2);
    ASSERT_EQ(node2.size(), 6u) << result_text;
    EXPECT_DOUBLE_EQ(node2[0], 40 * 0.001);  // displacement x = 0.001 x at step 1

    // Saved without its last line break, as before, the file stops the solver.
    testing_support::write_file(node_file, saved.substr(0, saved.size() - 2));
    run = testing_support::run_program(solver, {"-t", "1"}, out_dir);
    EXPECT_TRUE(contains(run.out, "NL required")) << run.out;
    EXPECT_FALSE(contains(run.out, "Completed"));
}
