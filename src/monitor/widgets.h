// The widget operations the job runner and the status table use, behind one interface:
// the monitor window's Tk widgets implement it, and so does the inert substitute
// noGUI_dummy that stands in for them in the no-window mode.
#pragma once

#include <optional>
#include <string>

class MonitorWidget {
public:
    virtual ~MonitorWidget() = default;

    // Window: carry out pending redraws now.
    virtual void update_idletasks() = 0;
    // Text box: insert text at index (the runner always uses "end").
    virtual void insert(const std::string& index, const std::string& text) = 0;
    // Text box: scroll so that index is visible.
    virtual void see(const std::string& index) = 0;
    // Text box: remove the text from start up to (not including) end; without end one
    // character. Named with a trailing underscore: "delete" is a C++ keyword.
    virtual void delete_(const std::string& start,
                         const std::optional<std::string>& end = std::nullopt) = 0;
    // Text box: the index expression resolved to a plain index ("1.0+1lines" -> "2.0").
    virtual std::string index(const std::string& text) = 0;
    // Button: "normal" enables it, "disabled" disables it.
    virtual void configure(const std::string& state) = 0;
    // Text box: adds a tag to the range from start up to (not including) end.
    virtual void tag_add(const std::string& tag, const std::string& start,
                         const std::string& end) = 0;
};

// The no-window substitute: every operation does nothing; index gives "".
class noGUI_dummy final : public MonitorWidget {
public:
    void update_idletasks() override {}
    void insert(const std::string&, const std::string&) override {}
    void see(const std::string&) override {}
    void delete_(const std::string&, const std::optional<std::string>&) override {}
    std::string index(const std::string&) override { return ""; }
    void configure(const std::string&) override {}
    void tag_add(const std::string&, const std::string&, const std::string&) override {}
};

// True when the widget is the no-window substitute.
inline bool is_nogui_dummy(const MonitorWidget& widget) {
    return dynamic_cast<const noGUI_dummy*>(&widget) != nullptr;
}
