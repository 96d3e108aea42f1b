/*
 * Turns failures into readable text for messages and for the error log. A Failure records its call
 * stack when constructed, but the frames become names only when trace() is called, which
 * failure_full_text does for that type alone. write_err_damp stores a text built beforehand
 * together with the time and, usually, the last converted line. Both it and error_log_line take
 * the path from error_log_path, so the notice names the file that is written.
 */
#include "functions/errors.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "functions/textio.h"
#include "functions/textops.h"

namespace {

std::string demangle(const char* name) {
    int status = 0;
    // The demangler allocates its result with malloc, hence free as the deleter. A name it
    // rejects, such as a plain C symbol, is returned unchanged.
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                               std::free);
    return status == 0 && out ? std::string(out.get()) : std::string(name);
}

// One frame of backtrace_symbols: "binary(mangled+0x1f) [0xaddr]" -> readable name.
std::string readable_frame(const char* frame) {
    std::string s(frame);
    auto open = s.find('(');
    auto plus = s.find('+', open == std::string::npos ? 0 : open);
    // "app(_Z3foov+0x1f)" gives "foo()". A frame without a symbol, "app(+0x1f)", has the plus
    // right after the bracket and is kept whole.
    if (open != std::string::npos && plus != std::string::npos && plus > open + 1) {
        return "  at " + demangle(s.substr(open + 1, plus - open - 1).c_str());
    }
    return "  at " + s;
}

}  // namespace

Failure::Failure(const std::string& message) : std::runtime_error(message) {
    frame_count_ = backtrace(frames_.data(), kMaxFrames);
}

std::string Failure::trace() const {
    if (frame_count_ <= 0) return {};
    // The array and its strings are one malloc block, so only the array is freed.
    std::unique_ptr<char*, void (*)(void*)> names(backtrace_symbols(frames_.data(), frame_count_),
                                                  std::free);
    if (!names) return {};
    std::string text = "Call trace (most recent call first):\n";
    // Frame 0 is the constructor.
    for (int i = 1; i < frame_count_; ++i) text += readable_frame(names.get()[i]) + "\n";
    return text;
}

std::string failure_kind(const std::exception& e) {
    // Through the reference typeid sees the thrown object's own class, not std::exception.
    return demangle(typeid(e).name());
}

std::string expected_error_text(const ExpectedError& e) {
    return "[" + failure_kind(e) + "]" + e.what();
}

std::string failure_full_text(std::exception_ptr failure) {
    // Rethrowing is the way to reach the object's type. Failure must be caught before its base
    // std::exception, or the trace would be lost. The pointer must not be null.
    try {
        std::rethrow_exception(failure);
    } catch (const Failure& e) {
        std::string text = failure_kind(e) + ": " + e.what() + "\n";
        return text + e.trace();
    } catch (const std::exception& e) {
        return failure_kind(e) + ": " + e.what() + "\n";
    } catch (...) {
        return "unknown failure\n";
    }
}

std::string etype_error(const LineRecord& log) {
    return "要素タイプエラー\n行" + std::to_string(log.count) + ":" + log.text;
}

std::string trans_error(const std::string& tf_type) {
    return "局所座標系の変換エラー\n対応していない座標系タイプです:\"" + tf_type + "\"";
}

std::string error_log_path(const std::string& dirpath) {
    return dirpath + "/error.log";
}

std::string error_log_line(const std::string& dirpath) {
    return "エラーログ: " + error_log_path(dirpath) + "\n";
}

void write_err_damp(const std::string& dirpath, const DateTime& now, const std::string& log,
                    const LineRecord& clog) {
    TextWriter out(error_log_path(dirpath));
    out.write("### ERROR OCCURRED ");
    out.write(now.text());
    out.write(" ###");
    out.write("\n---- ERROR LOG ----\n");
    out.write(log);
    out.write("\n---- ERROR LOG END ----\n");
    // Upper-casing makes the test ignore case, and it matches anywhere in the line, so "*End Step"
    // leaves the block out too.
    if (upper_unicode(clog.text).find("*END") == std::string::npos) {
        out.write("\n*** LAST CONVERTED LINE ***\n");
        out.write("l." + std::to_string(clog.count) + ": " + clog.text);
        out.write("\n*** END ***\n");
    }
    out.close();
}
