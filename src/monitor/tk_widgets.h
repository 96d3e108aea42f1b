// The monitor window's Tk widgets behind the job runner's widget interface. Every call
// runs on the window's thread: at once there, handed over and waited for from the
// job's worker, and dropped (doing nothing, index giving "") once the window's event
// loop has stopped.
#pragma once

#include <memory>
#include <string>

#include "monitor/widgets.h"
#include "tk/widget.h"

class TkMonitorWidget final : public MonitorWidget {
public:
    // widget: a text box, a button or the root window; made on the window's thread.
    explicit TkMonitorWidget(const tk::Widget& widget);

    void update_idletasks() override;
    void insert(const std::string& index, const std::string& text) override;
    void see(const std::string& index) override;
    void delete_(const std::string& start, const std::optional<std::string>& end) override;
    std::string index(const std::string& text) override;
    void configure(const std::string& state) override;
    void tag_add(const std::string& tag, const std::string& start, const std::string& end) override;

    const tk::Widget& widget() const { return widget_; }

private:
    // Runs the widget's command with these words on the window's thread; its result,
    // or "" when the hand-off was dropped.
    std::string on_window(std::vector<std::string> words);

    tk::Widget widget_;
    std::shared_ptr<tk::MainThreadQueue> queue_;
};
