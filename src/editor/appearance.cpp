// The light and the dark appearance of the windows: the ttk theme in force, the fonts
// of the ttk styles, and the colours of the widgets that themes do not reach (the spin
// boxes' own options, the text editor and the file list's tags).
#include <string>

#include "editor/editor.h"

namespace {

constexpr const char* kDarkTheme = "black";

constexpr const char* kTabFont = "Meiryo 12";
constexpr const char* kCheckFont = "Meiryo 10";
constexpr const char* kButtonFont = "Meiryo 9";
constexpr const char* kLabelFont = "Meiryo 10";
constexpr const char* kFrameCaptionFont = "Meiryo 8";
constexpr const char* kTreeFont = "Meiryo 10";
constexpr const char* kSpinFont = "Meiryo 9";
constexpr const char* kSpinStyle = "wstyle.TSpinbox";
// A disabled spin box keeps its grey text in both appearances.
constexpr const char* kDisabledSpinColor = "gray";

void style_configure(tk::Host& host, const char* style, std::vector<std::string> options) {
    std::vector<std::string> words = {"ttk::style", "configure", style};
    words.insert(words.end(), options.begin(), options.end());
    host.eval(words);
}

// Restyles every spin box below `widget`. A widget with children is only walked
// through: frames and other containers keep their own options.
void get_values(tk::Host& host, const std::string& widget, const std::string& fcolor) {
    const std::string children = host.eval({"winfo", "children", widget});
    const std::string count = host.eval({"llength", children});
    for (int i = 0, n = std::stoi(count); i < n; ++i) {
        const std::string child = host.eval({"lindex", children, std::to_string(i)});
        if (host.eval({"winfo", "children", child}) != "") {
            get_values(host, child, fcolor);
        } else if (host.eval({"winfo", "class", child}) == "TSpinbox") {
            const bool disabled = host.eval({child, "instate", "disabled"}) == "1";
            host.eval({child, "configure", "-font", kSpinFont, "-justify", "right", "-style",
                       kSpinStyle, "-foreground", disabled ? kDisabledSpinColor : fcolor});
        }
    }
}

}  // namespace

AppearanceColors appearance_colors(const std::string& theme) {
    if (theme == kDarkTheme) return {"black", "white", "pink", "green yellow"};
    return {"white", "black", "purple", "green"};
}

void EDITOR::fix_appearance() {
    tk::Host& host = root.host();
    // ttk keeps style settings per theme: the theme comes first, the settings after it.
    host.eval({"ttk::style", "theme", "use", select_theme});
    style_configure(host, "TNotebook.Tab", {"-font", kTabFont});
    style_configure(host, "TCheckbutton", {"-font", kCheckFont});
    style_configure(host, "TButton", {"-font", kButtonFont, "-anchor", "n"});
    style_configure(host, "TLabel", {"-font", kLabelFont});
    style_configure(host, "TLabelframe.Label", {"-font", kFrameCaptionFont});

    const AppearanceColors colors = appearance_colors(select_theme);
    style_configure(host, kSpinStyle,
                    {"-fieldbackground", colors.background, "-foreground", colors.text,
                     "-insertcolor", colors.text});
    style_configure(host, "Treeview",
                    {"-font", kTreeFont, "-background", colors.background, "-foreground",
                     colors.text, "-fieldbackground", colors.background});
    get_values(host, root.path(), colors.text);
}

void EDITOR::fix_editor_apperance() {
    const AppearanceColors colors = appearance_colors(select_theme);
    // The first tab's widgets exist once the include file list and the text editor
    // are built.
    if (text.made()) {
        text.call({"configure", "-background", colors.background, "-foreground", colors.text,
                   "-insertbackground", colors.text});
        text.call({"tag", "configure", "header", "-foreground", colors.header});
        text.call({"tag", "configure", "comment", "-foreground", colors.comment});
    }
    if (file_tree.made())
        file_tree.call({"tag", "configure", "normal", "-foreground", colors.text});
}
