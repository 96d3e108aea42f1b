// The execution-settings tab of the editor window: the split, the domain and thread
// counts, the solver folder, the core count and the preview of the commands the job
// will start, the appearance switch and the version label.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "editor/editor.h"
#include "editor/text_rules.h"
#include "functions/textops.h"
#include "platform/solver_tools.h"
#include "tk/dialogs.h"

// The core-count label of the current editor window.
tk::Widget l_ncore;

namespace {

constexpr const char* kModeButtonCaption = "Switch Dark/Light Mode";
constexpr const char* kParallelCaption = "並列設定";
constexpr const char* kSplitCaption = "領域分割する";
constexpr const char* kDomainsCaption = "分割数：";
constexpr const char* kThreadsCaption = "スレッド並列数：";
constexpr const char* kRunEnvCaption = "実行環境・コマンド";
constexpr const char* kFolderCaptionTail = "のパス：";
constexpr const char* kCommandCaption = "実行コマンド：";
constexpr const char* kCoreCountHead = "必要なコア数：";
constexpr int kCoreCountField = 4;
constexpr const char* kDisabledSpinColor = "gray";

constexpr const char* kSwitchModeCommand = "::solvanto::switch_mode";
constexpr const char* kSwitchPartCommand = "::solvanto::switch_part";
constexpr const char* kUpdateLabelCommand = "::solvanto::update_label";
constexpr const char* kDirReadCommand = "::solvanto::dir_read";

// A whole number of any size as the settings hold it: a sign and its decimal digits
// without leading zeros ("0" for zero).
struct Whole {
    bool negative = false;
    std::string digits;
};

// A count as typed: decimal digits with an optional sign, white space around them
// allowed (any of Unicode's, such as the ideographic space that a Japanese input method
// types). Nothing else reads as a whole number (an empty field, letters, a point).
std::optional<Whole> read_whole(std::string_view text) {
    text = text.substr(0, end_without_white_space(text));
    text.remove_prefix(start_without_white_space(text));
    Whole value;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        value.negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
    value.digits = std::string(text);
    if (value.digits == "0") value.negative = false;
    return value;
}

// The product of two whole numbers (long multiplication on the digits, so that no
// typed count can overflow).
Whole multiply(const Whole& a, const Whole& b) {
    std::string product(a.digits.size() + b.digits.size(), 0);
    for (std::size_t i = a.digits.size(); i-- > 0;) {
        int carry = 0;
        for (std::size_t j = b.digits.size(); j-- > 0;) {
            const int sum = product[i + j + 1] + (a.digits[i] - '0') * (b.digits[j] - '0') + carry;
            product[i + j + 1] = static_cast<char>(sum % 10);
            carry = sum / 10;
        }
        product[i] = static_cast<char>(product[i] + carry);
    }
    for (char& c : product) c = static_cast<char>(c + '0');
    const std::size_t first = std::min(product.find_first_not_of('0'), product.size() - 1);
    Whole result{a.negative != b.negative, product.substr(first)};
    if (result.digits == "0") result.negative = false;
    return result;
}

// The number right-aligned in a field (a minus sign counts inside it; wider numbers
// take more room).
std::string right_aligned(const Whole& value, int field) {
    std::string text = (value.negative ? "-" : "") + value.digits;
    if (static_cast<int>(text.size()) < field) text.insert(0, field - text.size(), ' ');
    return text;
}

// The tab's widgets that its operations work on; held by the operations themselves.
struct SettingsWidgets {
    tk::Widget pnum_spin, tnum_spin, exe_path, exe_command;
};

}  // namespace

tk::Widget EDITOR::make_label(const tk::Widget& frame, const std::string& name,
                              const std::string& word, int r, int c, const std::string& w,
                              const std::string& xpad, const std::string& ypad,
                              const std::string& anc, int cspan) {
    tk::Widget label = tk::make_widget(tk_host, "ttk::label", frame.child_path(name),
                                       {"-width", w, "-text", word, "-anchor", anc});
    tk_host->eval({"grid", label.path(), "-row", std::to_string(r), "-column", std::to_string(c),
                   "-padx", xpad, "-pady", ypad, "-columnspan", std::to_string(cspan)});
    return label;
}

void EDITOR::make_setting() {
    const std::shared_ptr<tk::Host>& host = tk_host;
    auto widgets = std::make_shared<SettingsWidgets>();

    // The refresh: core count, command line and its preview, solver folder. It stops
    // without a change at a count that does not read as a whole number (a field
    // emptied while typing, for instance).
    auto update_label = [this, widgets] {
        std::optional<Whole> n_core = read_whole(tnum_var.get());
        if (!n_core) return;
        const bool split = part_select.get();
        if (split) {
            std::optional<Whole> domains = read_whole(pnum_var.get());
            if (!domains) return;
            n_core = multiply(*n_core, *domains);
        }
        l_ncore.call(
            {"configure", "-text", kCoreCountHead + right_aligned(*n_core, kCoreCountField)});
        get_exe_command();
        std::string preview = joined(command, " ");
        if (split) preview = std::string(solver_tools::kPartitioner) + "\n" + preview;
        widgets->exe_path.call({"configure", "-text", exepath});
        widgets->exe_command.call({"configure", "-text", preview});
    };
    auto switch_part = [this, widgets, update_label] {
        if (part_select.get()) {
            widgets->pnum_spin.call({"configure", "-state", "normal", "-foreground", ""});
            tnum_var.set("1");
        } else {
            widgets->pnum_spin.call(
                {"configure", "-state", "disabled", "-foreground", kDisabledSpinColor});
        }
        update_label();
    };
    auto switch_mode = [this] {
        select_theme = select_theme == "alt" ? "black" : "alt";
        fix_appearance();
        fix_editor_apperance();
    };
    auto dir_read = [this, widgets, update_label] {
        const std::string folder = dialogs().choose_folder(exepath);
        if (folder.empty()) return;
        exepath = folder;
        update_label();
        // The folder is shown even while a count does not read as a number.
        widgets->exe_path.call({"configure", "-text", exepath});
    };
    auto as_command = [](auto operation) {
        return [operation](const tk::CommandArgs&) {
            operation();
            return std::string();
        };
    };
    host->create_command(kUpdateLabelCommand, as_command(update_label));
    host->create_command(kSwitchPartCommand, as_command(switch_part));
    host->create_command(kSwitchModeCommand, as_command(switch_mode));
    host->create_command(kDirReadCommand, as_command(dir_read));

    tk::Widget modebtn =
        tk::make_widget(host, "ttk::button", setting_tab.child_path("modebtn"),
                        {"-text", kModeButtonCaption, "-command", kSwitchModeCommand});
    host->eval({"pack", modebtn.path(), "-side", "top", "-anchor", "n", "-pady", "5 0"});

    tk::Widget para_frame =
        tk::make_widget(host, "ttk::labelframe", setting_tab.child_path("para_frame"),
                        {"-text", kParallelCaption, "-relief", "groove"});
    host->eval({"pack", para_frame.path(), "-side", "top", "-fill", "both", "-padx", "10", "-pady",
                "2.5"});
    tk::Widget part_check =
        tk::make_widget(host, "ttk::checkbutton", para_frame.child_path("part_check"),
                        {"-text", kSplitCaption, "-width", "11", "-variable", part_select.name(),
                         "-command", kSwitchPartCommand});
    host->eval({"grid", part_check.path(), "-row", "0", "-column", "0", "-columnspan", "2", "-padx",
                "10 0", "-pady", "0 2.5"});

    make_label(para_frame, "pnum_label", kDomainsCaption, 1, 0, "8", "10 0", "0 2.5", "e");
    widgets->pnum_spin =
        tk::make_widget(host, "ttk::spinbox", para_frame.child_path("pnum_spin"),
                        {"-textvariable", pnum_var.name(), "-width", "5", "-from", "1", "-to",
                         "100", "-state", "disabled", "-foreground", kDisabledSpinColor});
    host->eval({"trace", "add", "variable", pnum_var.name(), "write", kUpdateLabelCommand});
    host->eval({"grid", widgets->pnum_spin.path(), "-row", "1", "-column", "1", "-padx", "0 5",
                "-pady", "0 2.5"});

    make_label(para_frame, "tnum_label", kThreadsCaption, 1, 2, "14", "10 0", "0 2.5", "e");
    widgets->tnum_spin = tk::make_widget(
        host, "ttk::spinbox", para_frame.child_path("tnum_spin"),
        {"-textvariable", tnum_var.name(), "-width", "5", "-from", "1", "-to", "100"});
    host->eval({"trace", "add", "variable", tnum_var.name(), "write", kUpdateLabelCommand});
    host->eval({"grid", widgets->tnum_spin.path(), "-row", "1", "-column", "3", "-padx", "0 5",
                "-pady", "0 2.5"});

    l_ncore = make_label(para_frame, "l_ncore", "", 1, 4, "17", "5", "0 2.5", "center");

    tk::Widget exe_frame =
        tk::make_widget(host, "ttk::labelframe", setting_tab.child_path("exe_frame"),
                        {"-text", kRunEnvCaption, "-relief", "groove"});
    host->eval(
        {"pack", exe_frame.path(), "-side", "top", "-fill", "both", "-padx", "10", "-pady", "2.5"});
    make_label(exe_frame, "path_caption", std::string(solver_tools::kSolver) + kFolderCaptionTail,
               0, 0, "", "10 0", "0", "w");
    tk::Widget filevtn =
        tk::make_widget(host, "ttk::button", exe_frame.child_path("filevtn"),
                        {"-image", img, "-width", "5", "-command", kDirReadCommand});
    host->eval({"grid", filevtn.path(), "-row", "0", "-column", "1", "-sticky", "w"});

    // The two framed labels span both columns and widen with the window.
    auto framed_label = [&](const char* name, const std::string& word, int row) {
        tk::Widget label = make_label(exe_frame, name, word, row, 0, "50", "10 0", "2.5", "e", 2);
        host->eval(
            {"grid", label.path(), "-row", std::to_string(row), "-column", "0", "-sticky", "ew"});
        label.call({"configure", "-relief", "solid", "-anchor", "center", "-justify", "center"});
        return label;
    };
    widgets->exe_path = framed_label("exe_path", exepath, 1);
    make_label(exe_frame, "command_caption", kCommandCaption, 2, 0, "", "10 0", "0", "w");
    widgets->exe_command = framed_label("exe_command", "", 3);

    host->eval({"grid", "columnconfigure", exe_frame.path(), "1", "-weight", "1"});
    update_label();

    tk::Widget setting_tab_bottom =
        tk::make_widget(host, "ttk::frame", setting_tab.child_path("setting_tab_bottom"));
    host->eval({"pack", setting_tab_bottom.path(), "-fill", "both", "-expand", "1"});
    tk::Widget version_frame =
        tk::make_widget(host, "ttk::frame", setting_tab_bottom.child_path("version_frame"));
    host->eval({"pack", version_frame.path(), "-side", "bottom", "-fill", "both", "-expand", "1"});
    tk::Widget ver_label =
        tk::make_widget(host, "ttk::label", version_frame.child_path("ver_label"),
                        {"-text", version, "-width", "10", "-relief", "ridge", "-anchor", "center",
                         "-justify", "center"});
    host->eval({"pack", ver_label.path(), "-side", "bottom", "-anchor", "se", "-padx", "12.5",
                "-pady", "5"});
}
