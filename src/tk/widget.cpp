/*
 * Turns widget operations into word lists for the host's eval. A widget holds only a path and a
 * weak reference, so it does not keep its host alive. Both call forms end in the vector one, which
 * puts the path first.
 */
#include "tk/widget.h"

namespace tk {

Host& Widget::host() const {
    std::shared_ptr<Host> host = host_.lock();
    if (!host || host->closed()) throw Failure("widget " + path_ + " used after its window closed");
    return *host;
}

std::string Widget::call(const std::vector<std::string>& words) const {
    std::vector<std::string> list;
    list.reserve(words.size() + 1);
    list.push_back(path_);
    list.insert(list.end(), words.begin(), words.end());
    return host().eval(list);
}

std::string Widget::call(std::initializer_list<std::string_view> words) const {
    std::vector<std::string> list;
    list.reserve(words.size());
    for (std::string_view word : words) list.emplace_back(word);
    return call(list);
}

std::string Widget::child_path(std::string_view name) const {
    // The root's path is itself a dot: "f" becomes ".f" under it, and ".f.b" is "b" under ".f".
    if (path_ == ".") return "." + std::string(name);
    return path_ + "." + std::string(name);
}

bool Widget::exists() const {
    std::shared_ptr<Host> host = host_.lock();
    // Answers false where host() would throw.
    if (!host || host->closed() || path_.empty()) return false;
    return host->eval({"winfo", "exists", path_}) == "1";
}

Widget make_widget(const std::shared_ptr<Host>& host, std::string_view kind,
                   const std::string& path, const std::vector<std::string>& options) {
    std::vector<std::string> words;
    words.reserve(options.size() + 2);
    words.emplace_back(kind);
    words.push_back(path);
    words.insert(words.end(), options.begin(), options.end());
    // A Tcl error throws here, so no Widget is returned for a failed creation.
    host->eval(words);
    return Widget(host, path);
}

}  // namespace tk
