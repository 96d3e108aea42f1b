/*
 * Turns each widget operation into the words of a Tk command and passes them to on_window, which
 * runs the command through the queue taken from the widget's host. update_idletasks uses the same
 * queue but addresses the interpreter, not this widget.
 */
#include "monitor/tk_widgets.h"

TkMonitorWidget::TkMonitorWidget(const tk::Widget& widget)
    : widget_(widget), queue_(widget.host().handoffs()) {}

std::string TkMonitorWidget::on_window(std::vector<std::string> words) {
    // Stays empty when the queue drops the closure. Capturing by reference relies on run not
    // returning before the closure has finished or been dropped.
    std::string result;
    queue_->run([&] { result = widget_.call(words); });
    return result;
}

void TkMonitorWidget::update_idletasks() {
    queue_->run([&] { widget_.host().eval({"update", "idletasks"}); });
}

void TkMonitorWidget::insert(const std::string& index, const std::string& text) {
    on_window({"insert", index, text});
}

void TkMonitorWidget::see(const std::string& index) {
    on_window({"see", index});
}

void TkMonitorWidget::delete_(const std::string& start, const std::optional<std::string>& end) {
    if (end) {
        on_window({"delete", start, *end});
    } else {
        on_window({"delete", start});
    }
}

std::string TkMonitorWidget::index(const std::string& text) {
    return on_window({"index", text});
}

void TkMonitorWidget::configure(const std::string& state) {
    on_window({"configure", "-state", state});
}

void TkMonitorWidget::tag_add(const std::string& tag, const std::string& start,
                              const std::string& end) {
    on_window({"tag", "add", tag, start, end});
}
