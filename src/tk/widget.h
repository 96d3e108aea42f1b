// A widget of a window: its Tk path name and the interpreter that holds it. Copies
// name the same widget. Calls go to the widget's own Tcl command.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tk/host.h"

namespace tk {

class Widget {
public:
    Widget() = default;
    Widget(const std::shared_ptr<Host>& host, std::string path)
        : host_(host), path_(std::move(path)) {}

    const std::string& path() const { return path_; }
    bool made() const { return !path_.empty(); }
    // The interpreter, while the window is open; fails once it is closed.
    Host& host() const;

    // The widget's command with these words after the path ("insert", "end", text).
    std::string call(const std::vector<std::string>& words) const;
    std::string call(std::initializer_list<std::string_view> words) const;
    // The path name of a child of this widget ("." + name under the root).
    std::string child_path(std::string_view name) const;
    // True when the widget exists in an open window.
    bool exists() const;

private:
    std::weak_ptr<Host> host_;
    std::string path_;
};

// Makes a widget: `kind` is the Tk command ("ttk::frame", "text"), `path` the new
// path name, then its options as word pairs.
Widget make_widget(const std::shared_ptr<Host>& host, std::string_view kind,
                   const std::string& path, const std::vector<std::string>& options = {});

}  // namespace tk
