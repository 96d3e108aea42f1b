// The program's own failure kinds, their message texts, the general failure kind
// with its call trace, and the error log writer.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

#include "functions/timestamp.h"

// [number of deck lines read so far, raw text of the last line read with its line end]
struct LineRecord {
    std::int64_t count = 0;
    std::string text;
};

// The program's own failures: shown to the user as "[" + kind + "]" + message.
class ExpectedError : public std::runtime_error {
public:
    explicit ExpectedError(const std::string& message) : std::runtime_error(message) {}
};
class KeyWordError : public ExpectedError {
public:
    using ExpectedError::ExpectedError;
};
class ConvertError : public ExpectedError {
public:
    using ExpectedError::ExpectedError;
};

// A failure of the general kind raised by our own code (a data line that does not fit,
// a missing group, a file that cannot be read). It records the call trace where it
// was raised, for the error log. Only the return addresses are taken when it is
// raised; their names are looked up when the trace is asked for, since most failures
// are caught and answered without one.
class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& message);
    // "Call trace (most recent call first):" and one line per frame; empty when no
    // frames could be had.
    std::string trace() const;

private:
    static constexpr int kMaxFrames = 48;
    std::array<void*, kMaxFrames> frames_{};
    int frame_count_ = 0;
};

// The class name of the exception's dynamic type, unmangled ("KeyWordError").
std::string failure_kind(const std::exception& e);

// "[" + kind + "]" + message, for the program's own failures.
std::string expected_error_text(const ExpectedError& e);

// The full text of any failure for the error log: its kind, its message and the call
// trace where one was recorded; ends with a line end.
std::string failure_full_text(std::exception_ptr failure);

// "要素タイプエラー\n行" + count + ":" + raw line.
std::string etype_error(const LineRecord& log);

// "局所座標系の変換エラー\n対応していない座標系タイプです:" + quoted type.
std::string trans_error(const std::string& tf_type);

// The error log of a folder: dirpath + "/error.log".
std::string error_log_path(const std::string& dirpath);

// The line that points a user of the no-window mode at the error log of dirpath:
// "エラーログ: " + its path + "\n".
std::string error_log_line(const std::string& dirpath);

// Writes the error log of dirpath (created or emptied).
void write_err_damp(const std::string& dirpath, const DateTime& now, const std::string& log,
                    const LineRecord& clog);

// A request to end the program (the close button of a window), raised inside a step:
// not a failure; it passes through the step handling and ends the program.
struct ProgramExit {
    int status = 0;
};
