// A recording stand-in for the monitor's widgets: a text box that keeps its text and
// understands the few index forms the job runner and the status table use, and a
// button that keeps its state. Its operations lock, as the window's event loop
// serialises the real ones: a test may call kill_process while a worker writes.
#pragma once

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "monitor/widgets.h"

namespace testing_support {

class FakeTextBox : public MonitorWidget {
public:
    struct Tag {
        std::string name, start, end;
    };

    // The content as Tk's "get 1.0 end-1c" gives it.
    std::string text;
    std::vector<Tag> tags;
    std::string state = "normal";
    int redraws = 0;
    int scrolls_to_end = 0;

    void update_idletasks() override {
        std::lock_guard held(lock_);
        ++redraws;
    }
    void insert(const std::string& index, const std::string& t) override {
        std::lock_guard held(lock_);
        text.insert(offset_of(index), t);
    }
    void see(const std::string& index) override {
        std::lock_guard held(lock_);
        if (index == "end") ++scrolls_to_end;
    }
    void delete_(const std::string& start, const std::optional<std::string>& end) override {
        std::lock_guard held(lock_);
        const std::size_t from = offset_of(start);
        const std::size_t to = end ? offset_of(*end) : from + 1;
        if (to > from) text.erase(from, to - from);
    }
    std::string index(const std::string& expr) override {
        std::lock_guard held(lock_);
        if (expr == "end-1c linestart") return std::to_string(line_count()) + ".0";
        if (expr == "1.0+1lines") {
            return text.find('\n') == std::string::npos ? std::to_string(line_count()) + ".0"
                                                        : "2.0";
        }
        throw std::logic_error("index form not modelled: " + expr);
    }
    void configure(const std::string& s) override {
        std::lock_guard held(lock_);
        state = s;
    }
    void tag_add(const std::string& tag, const std::string& start,
                 const std::string& end) override {
        std::lock_guard held(lock_);
        tags.push_back({tag, start, end});
    }

    // A copy of the content, taken under the lock.
    std::string snapshot() const {
        std::lock_guard held(lock_);
        return text;
    }

    // The text from "line.col" up to "line.col".
    std::string range(const std::string& start, const std::string& end) const {
        return text.substr(offset_of(start), offset_of(end) - offset_of(start));
    }
    int line_count() const {
        int lines = 1;
        for (char c : text) lines += c == '\n';
        return lines;
    }

private:
    mutable std::mutex lock_;

    // "end" and "end-1c" both mean the end of the content (Tk's own final newline is
    // not part of text). "N.C" is line N (from 1), column C; "N.C" beyond the content
    // is a fault of the caller.
    std::size_t offset_of(const std::string& index) const {
        if (index == "end" || index == "end-1c") return text.size();
        const std::size_t dot = index.find('.');
        if (dot == std::string::npos) throw std::logic_error("bad index: " + index);
        const int line = std::stoi(index.substr(0, dot));
        const std::size_t column = std::stoul(index.substr(dot + 1));
        std::size_t pos = 0;
        for (int l = 1; l < line; ++l) {
            pos = text.find('\n', pos);
            if (pos == std::string::npos) throw std::logic_error("line out of range: " + index);
            ++pos;
        }
        // Columns count characters (UTF-8 sequences); Tk clamps a column past the end
        // of the line to its end.
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) eol = text.size();
        for (std::size_t c = 0; c < column && pos < eol; ++c) {
            ++pos;
            while (pos < eol && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
        }
        return pos;
    }
};

}  // namespace testing_support
